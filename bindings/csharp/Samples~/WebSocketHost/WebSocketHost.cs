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
    /// A chat session over one WebSocket connection, driven by a single loop the way a game drives it
    /// from its per-frame update: hand over what arrived, tick the client from a stopwatch, then take
    /// a capped number of queued events. Lines the player types may be posted from any thread.
    /// </summary>
    public sealed class WebSocketHost
    {
        // The library refuses longer frames; the byte kept beyond the limit lets it see that a frame is over.
        const int MaxFrameBytes = 1 << 20;
        const int EventsPerTurn = 100;
        const int TurnMilliseconds = 20;
        static readonly TimeSpan CloseWait = TimeSpan.FromSeconds(5);

        readonly Uri url;
        readonly string token;
        readonly string channel;
        readonly Action<ChatEvent> show;
        readonly Action<ChatEvent> react;
        readonly ConcurrentQueue<string> typed = new ConcurrentQueue<string>();
        readonly Stopwatch clock = new Stopwatch();
        readonly byte[] buffer = new byte[16384];
        ClientWebSocket socket;
        Client client;
        bool closing;

        /// <summary>A session that joins <paramref name="channel"/> once the service is ready and hands every event to <paramref name="show"/>, on the loop's thread.</summary>
        public WebSocketHost(Uri url, string token, string channel, Action<ChatEvent> show)
        {
            this.url = url;
            this.token = token;
            this.channel = channel;
            this.show = show;
            react = React;
        }

        /// <summary>A line the player typed: a chat message, "/join CHANNEL" or "/quit". Any thread may post.</summary>
        public void Post(string line)
        {
            typed.Enqueue(line);
        }

        /// <summary>Connects, chats until the connection ends or the player quits, then reports the end to the client.</summary>
        public void Run()
        {
            using (socket = new ClientWebSocket())
            using (client = new Client())
            {
                clock.Start();
                socket.ConnectAsync(url, CancellationToken.None).Wait();
                client.Connected(token, Now);
                var frame = ReceiveFrame();
                while (!closing)
                {
                    if (frame.Wait(TurnMilliseconds))
                    {
                        if (frame.Result == null) break;
                        client.Receive(frame.Result.GetBuffer(), (int)frame.Result.Length);
                        frame = ReceiveFrame();
                    }
                    TakeTypedLines();
                    client.Tick(Now);
                    client.Drain(react, EventsPerTurn);
                }
                Close(frame).Wait(CloseWait);
                // Disconnected discards whatever is still queued: show it first.
                client.Drain(show, int.MaxValue);
                client.Disconnected();
                client.Drain(show, int.MaxValue);
            }
        }

        long Now
        {
            get { return clock.ElapsedMilliseconds; }
        }

        void TakeTypedLines()
        {
            string line;
            while (!closing && typed.TryDequeue(out line))
            {
                if (line == "/quit")
                {
                    closing = true;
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
                    Transmit(e.Json).Wait();
                    break;
                case EventNames.Ready:
                    client.Join(channel, Now);
                    break;
                case EventNames.Close:
                    closing = true;
                    break;
                case EventNames.State:
                    // A failed client may not say "close" (encrypted history fails it with an "error").
                    if (int.Parse(e.Member("state")) == (int)ClientState.Failed) closing = true;
                    break;
            }
        }

        async Task Transmit(string frame)
        {
            if (closing) return;
            try
            {
                var bytes = Encoding.UTF8.GetBytes(frame);
                await socket.SendAsync(new ArraySegment<byte>(bytes), WebSocketMessageType.Text, true, CancellationToken.None);
            }
            catch (Exception e) when (ConnectionFailed(e))
            {
                closing = true;
            }
        }

        // One whole message, or null once the connection has ended.
        async Task<MemoryStream> ReceiveFrame()
        {
            var frame = new MemoryStream();
            try
            {
                WebSocketReceiveResult part;
                do
                {
                    part = await socket.ReceiveAsync(new ArraySegment<byte>(buffer), CancellationToken.None);
                    if (part.MessageType == WebSocketMessageType.Close) return null;
                    frame.Write(buffer, 0, (int)Math.Min(part.Count, MaxFrameBytes + 1 - frame.Length));
                }
                while (!part.EndOfMessage);
                return frame;
            }
            catch (Exception e) when (ConnectionFailed(e))
            {
                return null;
            }
        }

        // The close handshake: frames that still arrive are no longer handed to the client.
        async Task Close(Task<MemoryStream> pending)
        {
            try
            {
                if (socket.State == WebSocketState.Open || socket.State == WebSocketState.CloseReceived)
                {
                    await socket.CloseOutputAsync(WebSocketCloseStatus.NormalClosure, "", CancellationToken.None);
                }
                while (await pending != null) pending = ReceiveFrame();
            }
            catch (Exception e) when (ConnectionFailed(e))
            {
                // The connection is gone already.
            }
        }

        // How the socket reports a connection that broke: once a receive has failed, .NET aborts
        // the socket, and a send still under way or started later is canceled rather than failed.
        static bool ConnectionFailed(Exception e)
        {
            return e is WebSocketException || e is OperationCanceledException || e is ObjectDisposedException
                || e is IOException;
        }
    }
}
