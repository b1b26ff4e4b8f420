using System;
using System.Net;
using System.Net.Sockets;
using System.Net.WebSockets;
using System.Security.Cryptography;
using System.Text;
using System.Threading;
using System.Threading.Tasks;

namespace Ezu.Chat.Benchmarks
{
    /// <summary>
    /// The least of a chat service, in process on a loopback port, for one session: it answers the
    /// authentication with "ready" and the join with an empty history, answers pings, and sends the
    /// frames a benchmark hands it. In process, so that nothing but the benchmark shares its timing.
    /// </summary>
    sealed class LoopbackService : IDisposable
    {
        const string AcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        readonly TcpListener listener = new TcpListener(IPAddress.Loopback, 0);
        readonly SemaphoreSlim sending = new SemaphoreSlim(1);
        readonly Task<WebSocket> accepted;

        public LoopbackService()
        {
            listener.Start();
            Url = new Uri("ws://127.0.0.1:" + ((IPEndPoint)listener.LocalEndpoint).Port + "/");
            accepted = AcceptAsync();
        }

        public Uri Url { get; }

        /// <summary>Sends one text frame to the session.</summary>
        public void Send(byte[] frame)
        {
            Write(accepted.GetAwaiter().GetResult(), frame);
        }

        // The session's answers and the benchmark's frames may be sent at once; a WebSocket takes one send at a time.
        void Write(WebSocket socket, byte[] frame)
        {
            sending.Wait();
            try
            {
                socket.SendAsync(frame, WebSocketMessageType.Text, true, CancellationToken.None).GetAwaiter().GetResult();
            }
            finally
            {
                sending.Release();
            }
        }

        public void Dispose()
        {
            listener.Stop();
            if (accepted.IsCompletedSuccessfully) accepted.Result.Abort();
            sending.Dispose();
        }

        async Task<WebSocket> AcceptAsync()
        {
            var client = await listener.AcceptTcpClientAsync().ConfigureAwait(false);
            // Frames go out as they are sent, not held back for the session's delayed acknowledgement.
            client.NoDelay = true;
            var stream = client.GetStream();
            var key = await ReadUpgradeKeyAsync(stream).ConfigureAwait(false);
            var accept = Convert.ToBase64String(SHA1.HashData(Encoding.ASCII.GetBytes(key + AcceptGuid)));
            var answer = Encoding.ASCII.GetBytes("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n" +
                                                 "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n");
            await stream.WriteAsync(answer).ConfigureAwait(false);
            var socket = WebSocket.CreateFromStream(stream, new WebSocketCreationOptions { IsServer = true });
            _ = ServeAsync(socket);
            return socket;
        }

        // The request's Sec-WebSocket-Key, read up to the blank line that ends the request.
        static async Task<string> ReadUpgradeKeyAsync(NetworkStream stream)
        {
            var request = new StringBuilder();
            var one = new byte[1];
            while (!request.ToString().EndsWith("\r\n\r\n", StringComparison.Ordinal))
            {
                if (await stream.ReadAsync(one).ConfigureAwait(false) == 0) throw new InvalidOperationException("the session hung up");
                request.Append((char)one[0]);
            }
            foreach (var line in request.ToString().Split("\r\n"))
            {
                if (line.StartsWith("Sec-WebSocket-Key:", StringComparison.OrdinalIgnoreCase))
                    return line.Substring("Sec-WebSocket-Key:".Length).Trim();
            }
            throw new InvalidOperationException("no Sec-WebSocket-Key in " + request);
        }

        async Task ServeAsync(WebSocket socket)
        {
            var buffer = new byte[64 * 1024];
            while (true)
            {
                var received = await socket.ReceiveAsync(buffer, CancellationToken.None).ConfigureAwait(false);
                if (received.MessageType == WebSocketMessageType.Close) return;
                var frame = Encoding.UTF8.GetString(buffer, 0, received.Count);
                string answer = null;
                if (frame.Contains("\"auth\"", StringComparison.Ordinal)) answer = "{\"type\":\"ready\",\"name\":\"Rin\",\"chatEncryption\":\"cloud\"}";
                else if (frame.Contains("\"open\"", StringComparison.Ordinal)) answer = "{\"type\":\"history\",\"channelId\":\"lobby\",\"messages\":[]}";
                if (answer != null) Write(socket, Encoding.UTF8.GetBytes(answer));
            }
        }
    }
}
