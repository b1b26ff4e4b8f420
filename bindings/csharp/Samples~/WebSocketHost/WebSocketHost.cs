using System;
using System.Collections.Concurrent;
using System.Threading;

namespace Ezu.Chat.Samples
{
    /// <summary>
    /// A chat over the package's <see cref="Session"/>, driven from a game's frame loop: lines the
    /// player typed (from any thread) are taken on the game's thread by <see cref="Update"/>, which
    /// then updates the session, whose events all reach <c>show</c> there.
    /// </summary>
    public sealed class WebSocketHost : IDisposable
    {
        const int TurnMilliseconds = 20;

        readonly Session session;
        readonly string channel;
        readonly Action<ChatEvent> show;
        readonly ConcurrentQueue<string> typed = new ConcurrentQueue<string>();
        string closedReason;
        string closedMessage;

        /// <summary>
        /// A chat that keeps <paramref name="channel"/> joined and hands every event to
        /// <paramref name="show"/> on the game's thread, with the session's default timings unless
        /// <paramref name="options"/> are given.
        /// </summary>
        public WebSocketHost(Uri url, string token, string channel, Action<ChatEvent> show, SessionOptions options = null)
        {
            this.channel = channel;
            this.show = show;
            session = new Session(url, token, OnEvent, options);
        }

        /// <summary>The reason code of the session's end (<see cref="ReasonCodes"/>), or null while it goes on.</summary>
        public string ClosedReason
        {
            get { return closedReason; }
        }

        /// <summary>A line the player typed: a chat message, "/join CHANNEL" or "/quit". Any thread may post.</summary>
        public void Post(string line)
        {
            typed.Enqueue(line);
        }

        /// <summary>Starts connecting, on the game's thread; returns at once.</summary>
        public void Start()
        {
            session.Join(channel);
            session.Start();
        }

        /// <summary>
        /// One turn of the frame loop, on the game's thread: takes the typed lines and updates the
        /// session. Returns false once the session has closed.
        /// </summary>
        public bool Update()
        {
            string line;
            while (closedReason == null && typed.TryDequeue(out line)) Take(line);
            session.Update();
            return closedReason == null;
        }

        /// <summary>
        /// Runs the whole chat on this thread, a turn every few milliseconds, until it closes; throws
        /// when it closed for another reason than "/quit".
        /// </summary>
        public void Run()
        {
            Start();
            while (Update()) Thread.Sleep(TurnMilliseconds);
            if (closedReason != ReasonCodes.Closed) throw new InvalidOperationException(closedMessage);
        }

        /// <summary>Drops the connection if still open and frees the session.</summary>
        public void Dispose()
        {
            session.Dispose();
        }

        void Take(string line)
        {
            if (line == "/quit") session.Close();
            else if (line.StartsWith("/join ", StringComparison.Ordinal)) session.Join(line.Substring("/join ".Length));
            else session.Send(line);
        }

        void OnEvent(ChatEvent e)
        {
            show(e);
            if (e.Name != SessionEventNames.Closed) return;
            closedReason = e.Member("reason");
            closedMessage = e.Member("message");
        }
    }
}
