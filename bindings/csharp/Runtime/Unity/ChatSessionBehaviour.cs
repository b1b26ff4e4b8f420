using System;
using System.Threading;
using UnityEngine;

namespace Ezu.Chat.Unity
{
    /// <summary>
    /// A <see cref="Ezu.Chat.Session"/> as a component: set the chat service's URL and the channel in
    /// the inspector, hand over the player's token with <see cref="SetToken"/> and subscribe to
    /// <see cref="EventReceived"/>. It connects at <c>Start</c> (or on <see cref="Connect"/>), updates
    /// the session once a frame, pauses it while the application is paused and closes it when it is
    /// destroyed or the application quits.
    /// </summary>
    /// <remarks>
    /// Losing the focus does not pause the session: a windowed game behind another window keeps its
    /// chat, and mobile platforms pause the application itself when it goes to the background. The
    /// component adds no rules of its own: send, join and resume through <see cref="Session"/>.
    /// </remarks>
    [AddComponentMenu("Ezu Chat/Chat Session")]
    public sealed class ChatSessionBehaviour : MonoBehaviour
    {
        // The close on destroy drives the session itself, since no Update follows: frames arrive on
        // the socket's tasks, so it looks for them at this pace until the session's close bound.
        const int ClosePollMs = 5;

        [SerializeField] string serviceUrl = "wss://chat.example.com/";
        [SerializeField] string channelId = "lobby";
        [SerializeField] bool connectOnStart = true;

        // Timings in milliseconds; 0 keeps the session's default (see SessionOptions).
        [SerializeField] int backoffMinMs = 0;
        [SerializeField] int backoffMaxMs = 0;
        [SerializeField] int openTimeoutMs = 0;
        [SerializeField] int closeTimeoutMs = 0;

        // Never serialized, so that no scene or prefab keeps a player's token.
        [NonSerialized] string token;
        bool pausedByApplication;
        // Whether the session's last event was "closed": it has ended, unless the game resumes it.
        bool closed;

        /// <summary>
        /// Every event of the session, on the main thread, from <c>Update</c>: the library's
        /// (<see cref="EventNames"/>) and the session's own (<see cref="SessionEventNames"/>), none of
        /// which holds the token. <c>"closed"</c> comes last, also from the close on destroy.
        /// </summary>
        public event Action<ChatEvent> EventReceived;

        /// <summary>
        /// The session of the last <see cref="Connect"/>, to send, join, pause or resume with; null
        /// before it and once the component has closed it on destroy or quit.
        /// </summary>
        public Session Session { get; private set; }

        /// <summary>The chat service's ws:// or wss:// URL, read by <see cref="Connect"/>.</summary>
        public string ServiceUrl
        {
            get { return serviceUrl; }
            set { serviceUrl = value; }
        }

        /// <summary>The channel the session keeps joined, read by <see cref="Connect"/>; empty for none.</summary>
        public string ChannelId
        {
            get { return channelId; }
            set { channelId = value; }
        }

        /// <summary>
        /// The player's token, for the next connection and every one after it: hand it over before
        /// <c>Start</c> to connect there, or call <see cref="Connect"/> once it comes; hand over a fresh
        /// one whenever tokens expire. It is kept in memory only, never serialized nor logged.
        /// </summary>
        /// <exception cref="ArgumentNullException"><paramref name="token"/> is null.</exception>
        public void SetToken(string token)
        {
            if (token == null) throw new ArgumentNullException("token");
            this.token = token;
            if (Session != null) Session.SetToken(token);
        }

        /// <summary>
        /// Makes the session from the inspector's settings, has it keep <see cref="ChannelId"/> joined
        /// and starts it. Returns false while a session made before has not closed.
        /// </summary>
        /// <exception cref="InvalidOperationException">No token was handed over.</exception>
        /// <exception cref="UriFormatException"><see cref="ServiceUrl"/> is not a URL.</exception>
        /// <exception cref="ArgumentException">The URL is not ws:// or wss://, or a timing is out of range.</exception>
        public bool Connect()
        {
            if (Session != null && !closed) return false;
            if (token == null) throw new InvalidOperationException("hand over the player's token with SetToken before connecting");
            var session = new Session(new Uri(serviceUrl), token, Raise, Options());
            if (Session != null) Session.Dispose();
            if (!string.IsNullOrEmpty(channelId)) session.Join(channelId);
            Session = session;
            closed = false;
            pausedByApplication = false;
            session.Start();
            return true;
        }

        void Start()
        {
            if (connectOnStart && token != null) Connect();
        }

        void Update()
        {
            if (Session != null) Session.Update();
        }

        void OnApplicationPause(bool pause)
        {
            if (Session == null) return;
            // Resume only what this pause paused: a session the game paused, or one that gave up, stays so.
            if (pause) pausedByApplication = Session.Pause();
            else if (pausedByApplication)
            {
                pausedByApplication = false;
                Session.Resume();
            }
        }

        void OnApplicationQuit()
        {
            CloseNow();
        }

        void OnDestroy()
        {
            CloseNow();
        }

        // A close handshake within the session's CloseTimeoutMs, events handed over to the last one.
        void CloseNow()
        {
            var session = Session;
            if (session == null) return;
            Session = null;
            try
            {
                // A close begun here ends with a "closed" of its own, even after an earlier one (a
                // session the game resumed after it gave up); the session hands it over from Update.
                if (session.Close()) closed = false;
                while (true)
                {
                    UpdateLoggingFailures(session);
                    if (closed) break;
                    Thread.Sleep(ClosePollMs);
                }
            }
            finally
            {
                session.Dispose();
            }
        }

        // A subscriber that throws must not keep the close from its end.
        void UpdateLoggingFailures(Session session)
        {
            try
            {
                session.Update();
            }
            catch (Exception e)
            {
                Debug.LogException(e, this);
            }
        }

        void Raise(ChatEvent e)
        {
            closed = e.Name == SessionEventNames.Closed;
            var handler = EventReceived;
            if (handler != null) handler(e);
        }

        SessionOptions Options()
        {
            var options = new SessionOptions();
            if (backoffMinMs > 0) options.BackoffMinMs = backoffMinMs;
            if (backoffMaxMs > 0) options.BackoffMaxMs = backoffMaxMs;
            if (openTimeoutMs > 0) options.OpenTimeoutMs = openTimeoutMs;
            if (closeTimeoutMs > 0) options.CloseTimeoutMs = closeTimeoutMs;
            return options;
        }
    }
}
