using System;
using System.Collections.Concurrent;
using System.Diagnostics;
using System.IO;
using System.Net.WebSockets;
using System.Text;
using System.Threading;
using System.Threading.Tasks;

namespace Ezu.Chat.Samples
{
    /// <summary>
    /// A chat session over one WebSocket connection, driven from a game's frame loop without ever
    /// blocking it. The socket works on tasks of its own, which never run on the game's thread;
    /// what they receive reaches the client only through a queue that <see cref="Update"/> drains on
    /// the game's thread, before it ticks the client and takes a capped number of its events. Frames
    /// for the service go the other way through a queue that one sending task empties in order.
    /// </summary>
    public sealed class WebSocketHost
    {
        // The library refuses longer frames; the byte kept beyond the limit lets it see that a frame is over.
        const int MaxFrameBytes = 1 << 20;
        const int EventsPerTurn = 100;
        const int TurnMilliseconds = 20;
        const long CloseWaitMilliseconds = 5000;

        readonly Uri url;
        readonly string token;
        readonly string channel;
        readonly Action<ChatEvent> show;
        readonly Action<ChatEvent> react;
        readonly bool callbackMode;
        readonly ConcurrentQueue<string> typed = new ConcurrentQueue<string>();
        // From the socket's tasks to the frame loop: a frame, Opened, or Ended.
        readonly ConcurrentQueue<Arrival> arrivals = new ConcurrentQueue<Arrival>();
        // From the frame loop to the sending task: a frame, or null for the close handshake.
        readonly ConcurrentQueue<string> outgoing = new ConcurrentQueue<string>();
        readonly SemaphoreSlim outgoingCount = new SemaphoreSlim(0);
        readonly Stopwatch clock = new Stopwatch();
        ClientWebSocket socket;
        Client client;
        bool closing;
        long closeDeadline = -1;
        Exception failure;

        /// <summary>
        /// A session that joins <paramref name="channel"/> once the service is ready and hands every
        /// event to <paramref name="show"/> on the game's thread; its client is in queue mode, or in
        /// callback mode when <paramref name="callbackMode"/> is true.
        /// </summary>
        public WebSocketHost(Uri url, string token, string channel, Action<ChatEvent> show, bool callbackMode = false)
        {
            this.url = url;
            this.token = token;
            this.channel = channel;
            this.show = show;
            this.callbackMode = callbackMode;
            react = React;
        }

        /// <summary>Why the connection could not be made or broke, once the session has ended; null for a normal end.</summary>
        public Exception Failure
        {
            get { return failure; }
        }

        /// <summary>A line the player typed: a chat message, "/join CHANNEL" or "/quit". Any thread may post.</summary>
        public void Post(string line)
        {
            typed.Enqueue(line);
        }

        /// <summary>Starts connecting, on the game's thread; returns at once.</summary>
        public void Start()
        {
            clock.Start();
            socket = new ClientWebSocket();
            client = callbackMode ? new Client(react) : new Client();
            Task.Run(() => ReceiveLoop());
        }

        /// <summary>
        /// One turn of the frame loop, on the game's thread: hands over what arrived, takes the
        /// typed lines, ticks the client and takes its events. Returns false once the session has
        /// ended and the client has been told; the host is then done.
        /// </summary>
        public bool Update()
        {
            bool ended = false;
            Arrival arrival;
            while (!ended && arrivals.TryDequeue(out arrival))
            {
                if (arrival.Ended) ended = true;
                else if (arrival.Frame == null) client.Connected(token, Now);
                else client.Receive(arrival.Frame, 0, arrival.Length);
            }
            TakeTypedLines();
            client.Tick(Now);
            client.Drain(react, EventsPerTurn);
            if (ended)
            {
                Finish();
                return false;
            }
            // A service that does not answer the close handshake in time has the connection cut.
            if (closeDeadline >= 0 && Now > closeDeadline) socket.Abort();
            return true;
        }

        /// <summary>Runs the whole session on this thread, a turn every few milliseconds; throws <see cref="Failure"/> if there was one.</summary>
        public void Run()
        {
            Start();
            while (Update()) Thread.Sleep(TurnMilliseconds);
            if (failure != null) throw new IOException("the chat connection failed: " + failure.Message, failure);
        }

        long Now
        {
            get { return clock.ElapsedMilliseconds; }
        }

        void Finish()
        {
            // Disconnected discards whatever is still queued: show it first.
            client.Drain(show, int.MaxValue);
            client.Disconnected();
            client.Drain(show, int.MaxValue);
            client.Dispose();
            socket.Dispose();
        }

        void TakeTypedLines()
        {
            string line;
            while (!closing && typed.TryDequeue(out line))
            {
                if (line == "/quit")
                {
                    Close();
                }
                else if (line.StartsWith("/join ", StringComparison.Ordinal))
                {
                    client.Join(line.Substring("/join ".Length), Now);
                }
                else
                {
                    client.Send(line, Guid.NewGuid().ToString(), Now);
                }
            }
        }

        void React(ChatEvent e)
        {
            show(e);
            switch (e.Name)
            {
                case EventNames.Send:
                    Transmit(e.Json);
                    break;
                case EventNames.Ready:
                    client.Join(channel, Now);
                    break;
                case EventNames.Close:
                    Close();
                    break;
                case EventNames.State:
                    // A failed client may not say "close" (encrypted history fails it with an "error").
                    if (e.Member("state") == "5") Close();
                    break;
            }
        }

        void Transmit(string frame)
        {
            if (closing) return;
            outgoing.Enqueue(frame);
            outgoingCount.Release();
        }

        // Starts the close handshake once, after the frames already handed to the sending task.
        void Close()
        {
            if (closing) return;
            closing = true;
            closeDeadline = Now + CloseWaitMilliseconds;
            outgoing.Enqueue(null);
            outgoingCount.Release();
        }

        // The socket's receiving task: connects, starts the sending task, then hands over every
        // whole message until the connection ends. Never touches the client.
        async Task ReceiveLoop()
        {
            bool opened = false;
            try
            {
                await socket.ConnectAsync(url, CancellationToken.None).ConfigureAwait(false);
                opened = true;
                arrivals.Enqueue(new Arrival(null, 0));
                var sending = Task.Run(() => SendLoop());
                var buffer = new byte[16384];
                var frame = new MemoryStream();
                while (true)
                {
                    var part = await socket.ReceiveAsync(new ArraySegment<byte>(buffer), CancellationToken.None).ConfigureAwait(false);
                    if (part.MessageType == WebSocketMessageType.Close) break;
                    frame.Write(buffer, 0, (int)Math.Min(part.Count, MaxFrameBytes + 1 - frame.Length));
                    if (!part.EndOfMessage) continue;
                    arrivals.Enqueue(new Arrival(frame.GetBuffer(), (int)frame.Length));
                    frame = new MemoryStream();
                }
                // The service's close frame answers ours or starts the handshake: answer it.
                outgoing.Enqueue(null);
                outgoingCount.Release();
                await sending.ConfigureAwait(false);
            }
            catch (Exception e)
            {
                // A connection that broke once open ends the session like a close; anything else is a failure.
                if (!opened || !ConnectionBroke(e)) failure = e;
            }
            arrivals.Enqueue(Arrival.End);
        }

        // The socket's sending task: one send at a time, in order, then the close handshake.
        async Task SendLoop()
        {
            try
            {
                while (true)
                {
                    await outgoingCount.WaitAsync().ConfigureAwait(false);
                    string frame;
                    outgoing.TryDequeue(out frame);
                    if (frame == null) break;
                    var bytes = Encoding.UTF8.GetBytes(frame);
                    await socket.SendAsync(new ArraySegment<byte>(bytes), WebSocketMessageType.Text, true, CancellationToken.None)
                        .ConfigureAwait(false);
                }
                if (socket.State == WebSocketState.Open || socket.State == WebSocketState.CloseReceived)
                {
                    await socket.CloseOutputAsync(WebSocketCloseStatus.NormalClosure, "", CancellationToken.None).ConfigureAwait(false);
                }
            }
            catch (Exception e) when (ConnectionBroke(e))
            {
                // The connection broke: the receiving task sees it too and ends the session.
                socket.Abort();
            }
        }

        // How the socket reports a connection that broke: once a receive has failed, .NET aborts
        // the socket, and a send still under way or started later is canceled rather than failed.
        static bool ConnectionBroke(Exception e)
        {
            return e is WebSocketException || e is OperationCanceledException || e is ObjectDisposedException
                || e is IOException;
        }

        struct Arrival
        {
            internal static readonly Arrival End = new Arrival(null, -1);

            internal Arrival(byte[] frame, int length)
            {
                Frame = frame;
                Length = length;
            }

            internal byte[] Frame { get; private set; }

            internal int Length { get; private set; }

            internal bool Ended
            {
                get { return Length < 0; }
            }
        }
    }
}
