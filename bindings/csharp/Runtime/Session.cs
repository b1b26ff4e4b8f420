using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Runtime.ExceptionServices;

namespace Ezu.Chat
{
    /// <summary>
    /// A chat connection kept open for a game: it opens the WebSocket, authenticates with the
    /// player's token, keeps a channel joined, reconnects with back-off after every loss and hands
    /// every event to the game's handler on the game's thread, from <see cref="Update"/>.
    /// </summary>
    /// <remarks>
    /// The connection runs on tasks of its own, which never touch the client and never call the
    /// handler. Call every member from the game's thread (the one that calls <see cref="Update"/>);
    /// none waits on the network. The handler receives the library's events except
    /// <c>"send"</c> and <c>"close"</c>, which the session acts on itself, and the session's own
    /// (<see cref="SessionEventNames"/>); none holds the token. A handler that throws does not stop
    /// the session: the session has acted on the event already, the remaining events of the same
    /// <see cref="Update"/> still reach the handler, and the first exception is rethrown, with its
    /// stack trace, when <see cref="Update"/> returns.
    /// </remarks>
    public sealed class Session : IDisposable
    {
        readonly Uri url;
        readonly string urlText;
        readonly SessionOptions options;
        readonly Action<ChatEvent> handler;
        readonly Action<ChatEvent> react;
        readonly Client client = new Client();
        readonly Stopwatch clock = Stopwatch.StartNew();
        readonly Backoff backoff;
        readonly Backoff joinBackoff;
        // The session's own events raised outside Update, handed over at the start of the next one.
        readonly Queue<ChatEvent> waiting = new Queue<ChatEvent>();
        string token;
        string channel;
        ISessionTransport socket;
        bool started;
        bool paused;
        bool quitting;
        bool finished;
        bool resumeWhenEnded;
        bool updating;
        bool disposed;
        ExceptionDispatchInfo thrown;
        // The library was told of the current connection, and a frame is being handed to it.
        bool told;
        bool receiving;
        int attempt;
        ClientState state;
        string refusal = "";
        // Why the session itself is closing the current connection, and why it gave up reconnecting.
        string endReason;
        string endMessage;
        string givenUpReason;
        string givenUpMessage;
        // Clock times in milliseconds; -1 for none.
        long readyAt = -1;
        long retryAt = -1;
        long rejoinAt = -1;
        long closeDeadline = -1;
        long openDeadline = -1;

        /// <summary>
        /// A session for the chat service at <paramref name="url"/> (ws:// or wss://) that hands every
        /// event to <paramref name="handler"/>. It does not connect before <see cref="Start"/>.
        /// </summary>
        /// <exception cref="ArgumentNullException">An argument but <paramref name="options"/> is null.</exception>
        /// <exception cref="ArgumentException">The URL is not ws:// or wss://, or an option is out of range.</exception>
        public Session(Uri url, string token, Action<ChatEvent> handler, SessionOptions options = null)
        {
            if (url == null) throw new ArgumentNullException("url");
            if (token == null) throw new ArgumentNullException("token");
            if (handler == null) throw new ArgumentNullException("handler");
            if (!url.IsAbsoluteUri || (url.Scheme != "ws" && url.Scheme != "wss"))
                throw new ArgumentException("a chat URL is ws:// or wss://, not " + url, "url");
            this.options = options ?? new SessionOptions();
            this.options.Validate();
            this.url = url;
            urlText = url.ToString();
            this.token = token;
            this.handler = handler;
            react = React;
            var random = new Random();
            backoff = new Backoff(this.options.BackoffMinMs, this.options.BackoffMaxMs, this.options.StableAfterMs, random);
            joinBackoff = new Backoff(this.options.BackoffMinMs, this.options.BackoffMaxMs, long.MaxValue, random);
        }

        /// <summary>The library's state of the current connection.</summary>
        public ClientState State
        {
            get { return client.State; }
        }

        /// <summary>Starts connecting; <c>"connecting"</c> comes first. Returns false when started before.</summary>
        public bool Start()
        {
            ThrowIfDisposed();
            if (started) return false;
            started = true;
            Connect();
            return true;
        }

        /// <summary>The token of every connection opened from now on: hand over a fresh one whenever tokens expire.</summary>
        /// <exception cref="ArgumentNullException"><paramref name="token"/> is null.</exception>
        public void SetToken(string token)
        {
            if (token == null) throw new ArgumentNullException("token");
            this.token = token;
        }

        /// <summary>
        /// Makes <paramref name="channelId"/> the channel the session keeps joined: at once when the
        /// client is ready or joined (the library's verdict is returned, false for a refusal), otherwise
        /// once it is (true; a refusal then comes as the library's <c>"error"</c> event), and again
        /// after every reconnect. Returns false after <see cref="Close"/>.
        /// </summary>
        /// <exception cref="ArgumentNullException"><paramref name="channelId"/> is null.</exception>
        public bool Join(string channelId)
        {
            if (channelId == null) throw new ArgumentNullException("channelId");
            ThrowIfDisposed();
            if (quitting) return false;
            channel = channelId;
            rejoinAt = -1;
            bool joinable = state == ClientState.Ready || state == ClientState.Joined;
            return !joinable || client.Join(channelId, Now);
        }

        /// <summary>
        /// Sends <paramref name="text"/> to the joined channel at once and returns the message's id,
        /// whatever the verdict, so that the game can match its <c>"delivered"</c>,
        /// <c>"rejected"</c> or <c>"delivery-unknown"</c>. A refusal comes as the library's
        /// <c>"error"</c> event; nothing is kept to send later.
        /// </summary>
        /// <exception cref="ObjectDisposedException">The session was disposed.</exception>
        public string Send(string text)
        {
            ThrowIfDisposed();
            var id = Guid.NewGuid().ToString();
            client.Send(text, id, Now);
            return id;
        }

        /// <summary>
        /// For a game sent to the background: closes the connection within
        /// <see cref="SessionOptions.CloseTimeoutMs"/> and stops reconnecting; <c>"paused"</c> comes
        /// once it is closed. Returns false when paused, closed or not started.
        /// </summary>
        public bool Pause()
        {
            ThrowIfDisposed();
            if (!started || paused || quitting || finished) return false;
            paused = true;
            resumeWhenEnded = false;
            retryAt = -1;
            rejoinAt = -1;
            if (socket == null) Emit(SessionPayloads.Paused());
            else CloseConnection(ReasonCodes.Closed, "paused");
            return true;
        }

        /// <summary>
        /// Connects again at once after <see cref="Pause"/>, or after a <c>"closed"</c> event whose
        /// reason was <c>"token-refused"</c> or <c>"encryption"</c> (hand over a fresh token first).
        /// Returns false otherwise.
        /// </summary>
        public bool Resume()
        {
            ThrowIfDisposed();
            bool givenUp = finished && givenUpReason != null;
            if (quitting || (!paused && !givenUp)) return false;
            paused = false;
            finished = false;
            givenUpReason = null;
            backoff.Reset();
            attempt = 0;
            // A pause still closing its connection reconnects as soon as it has.
            if (socket != null) resumeWhenEnded = true;
            else Connect();
            return true;
        }

        /// <summary>
        /// Ends the session: a close handshake within <see cref="SessionOptions.CloseTimeoutMs"/>
        /// whatever the network does, then <c>"closed"</c> with the reason <c>"closed"</c> as the last
        /// event. Returns false when closing or closed already.
        /// </summary>
        public bool Close()
        {
            ThrowIfDisposed();
            if (quitting || finished) return false;
            quitting = true;
            retryAt = -1;
            rejoinAt = -1;
            if (socket == null) Finish(ReasonCodes.Closed, "the game closed the session");
            else CloseConnection(ReasonCodes.Closed, "the game closed the session");
            return true;
        }

        /// <summary>
        /// One turn of the game's frame loop: hands the library what the connection received, ticks
        /// it, acts on its events and passes them on to the handler, then starts what is due
        /// (a reconnect, a rejoin, cutting a close that takes too long). Never waits.
        /// </summary>
        public void Update()
        {
            ThrowIfDisposed();
            updating = true;
            while (waiting.Count > 0) Hand(waiting.Dequeue());
            TakeArrivals();
            client.Tick(Now);
            DrainClient();
            RunTimers();
            updating = false;
            var first = thrown;
            thrown = null;
            if (first != null) first.Throw();
        }

        /// <summary>Drops the connection without a close handshake (use <see cref="Close"/> for a clean one) and frees the client.</summary>
        public void Dispose()
        {
            if (socket != null) socket.Abort();
            socket = null;
            disposed = true;
            client.Dispose();
        }

        void ThrowIfDisposed()
        {
            if (disposed) throw new ObjectDisposedException("Session");
        }

        long Now
        {
            get { return clock.ElapsedMilliseconds; }
        }

        void Connect()
        {
            attempt++;
            Emit(SessionPayloads.Connecting(urlText, attempt));
            openDeadline = Now + options.OpenTimeoutMs;
            socket = SessionTransport.Open(url, options);
        }

        void TakeArrivals()
        {
            var current = socket;
            Arrival arrival;
            while (current != null && socket == current && current.TryTake(out arrival))
            {
                switch (arrival.Kind)
                {
                    case ArrivalKind.Opened:
                        Opened();
                        break;
                    case ArrivalKind.Frame:
                        receiving = true;
                        client.Receive(arrival.Frame, 0, arrival.Length);
                        current.GiveBack(arrival.Frame);
                        DrainClient();
                        receiving = false;
                        break;
                    default:
                        Ended(arrival.Reason, arrival.Message);
                        break;
                }
            }
        }

        void Opened()
        {
            openDeadline = -1;
            Emit(SessionPayloads.Connected(urlText));
            told = client.Connected(token, Now);
            DrainClient();
            // The library said why in an "error" event; another try would fare the same.
            if (!told) GiveUp(ReasonCodes.TokenRefused, "the library refused the token");
        }

        void Ended(string reason, string message)
        {
            socket = null;
            openDeadline = -1;
            closeDeadline = -1;
            rejoinAt = -1;
            if (endReason != null)
            {
                reason = endReason;
                message = endReason == ReasonCodes.Library ? "the library closed the connection: " + refusal : endMessage;
                endReason = null;
            }
            if (told)
            {
                // Disconnected discards what is still queued: hand it out first.
                DrainClient();
                client.Disconnected();
                DrainClient();
                told = false;
            }
            long ready = readyAt;
            readyAt = -1;
            if (ready >= 0) attempt = 0;
            if (quitting) Finish(ReasonCodes.Closed, "the game closed the session");
            else if (givenUpReason != null) Finish(givenUpReason, givenUpMessage);
            else if (resumeWhenEnded) ResumeNow();
            else if (paused) Emit(SessionPayloads.Paused());
            else WaitToReconnect(backoff.Next(ready, Now), reason, message);
        }

        void ResumeNow()
        {
            resumeWhenEnded = false;
            Connect();
        }

        void WaitToReconnect(long delay, string reason, string message)
        {
            Emit(SessionPayloads.Reconnecting(delay, reason, message));
            retryAt = Now + delay;
        }

        void Finish(string reason, string message)
        {
            finished = true;
            Emit(SessionPayloads.Closed(reason, message));
        }

        void RunTimers()
        {
            long now = Now;
            if (retryAt >= 0 && now >= retryAt)
            {
                retryAt = -1;
                Connect();
            }
            if (rejoinAt >= 0 && now >= rejoinAt)
            {
                rejoinAt = -1;
                // Unless the player joined meanwhile, or the connection was lost.
                if (state == ClientState.Ready) JoinKeptChannel();
            }
            // The bounds are kept here, not by the socket's tasks: some runtimes' WebSocket lets an
            // opening run on whatever it is told. A socket cut is read no more.
            if (openDeadline >= 0 && now >= openDeadline) Abandon(ReasonCodes.Timeout, "no connection within " + options.OpenTimeoutMs + " ms");
            else if (closeDeadline >= 0 && now >= closeDeadline) Abandon(ReasonCodes.Lost, "no answer to the close handshake within " + options.CloseTimeoutMs + " ms");
        }

        void Abandon(string reason, string message)
        {
            socket.Abort();
            Ended(reason, message);
        }

        void DrainClient()
        {
            client.Drain(react, int.MaxValue);
        }

        void React(ChatEvent e)
        {
            switch (e.Name)
            {
                case EventNames.Send:
                    if (socket != null && endReason == null) socket.Send(e.Json);
                    return;
                case EventNames.Close:
                    // A "close" without a reason follows the "error" that gave it ("Connection timed
                    // out."), which stays the reason.
                    refusal = e.Member("error") ?? refusal;
                    CloseConnection(ReasonCodes.Library, null);
                    return;
                case EventNames.State:
                    OnState((ClientState)int.Parse(e.Member("state"), System.Globalization.CultureInfo.InvariantCulture));
                    break;
                case EventNames.Error:
                    NoteRefusal(e);
                    break;
                case EventNames.Ready:
                    readyAt = Now;
                    JoinKeptChannel();
                    break;
                case EventNames.History:
                    joinBackoff.Reset();
                    break;
            }
            Hand(e);
        }

        // The game's handler: an exception is kept for the end of Update, so that the session's own
        // bookkeeping around the event is never cut short.
        void Hand(ChatEvent e)
        {
            try
            {
                handler(e);
            }
            catch (Exception exception)
            {
                if (thrown == null) thrown = ExceptionDispatchInfo.Capture(exception);
            }
        }

        // The service's "error" frame in answer to the authentication means it refused the token:
        // the only frame sent while connecting is the authentication.
        void NoteRefusal(ChatEvent e)
        {
            refusal = e.Member("error") ?? "";
            if (receiving && state == ClientState.Connecting && e.Member("type") == "error")
                GiveUp(ReasonCodes.TokenRefused, "the service refused the token: " + refusal);
        }

        void OnState(ClientState next)
        {
            var before = state;
            state = next;
            // A failed client is done with this connection, "close" or not (an encrypted history fails
            // it without one). Failing on a frame received means the service offers no chat it can read.
            if (next == ClientState.Failed)
            {
                CloseConnection(ReasonCodes.Library, null);
                if (receiving) GiveUp(ReasonCodes.Encryption, "the service offers no chat this client can read: " + refusal);
            }
            // A join that timed out or was refused leaves the client ready in no channel.
            if (before == ClientState.Joining && next == ClientState.Ready && !quitting && channel != null)
            {
                long delay = joinBackoff.Next(-1, Now);
                Emit(SessionPayloads.Rejoining(channel, delay));
                rejoinAt = Now + delay;
            }
        }

        void JoinKeptChannel()
        {
            if (told && channel != null && !quitting) client.Join(channel, Now);
        }

        void GiveUp(string reason, string message)
        {
            if (quitting || givenUpReason != null) return;
            givenUpReason = reason;
            givenUpMessage = message;
            CloseConnection(reason, message);
        }

        void CloseConnection(string reason, string message)
        {
            if (socket == null || endReason != null) return;
            endReason = reason;
            endMessage = message;
            closeDeadline = Now + options.CloseTimeoutMs;
            socket.Close();
        }

        void Emit(ChatEvent e)
        {
            if (updating) Hand(e);
            else waiting.Enqueue(e);
        }
    }
}
