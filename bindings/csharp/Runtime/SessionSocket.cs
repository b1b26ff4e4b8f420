// The WebGL player has no ClientWebSocket: BrowserSocket carries its sessions.
#if !(UNITY_WEBGL && !UNITY_EDITOR)
using System;
using System.Collections.Concurrent;
using System.Net;
using System.Net.Security;
using System.Net.Sockets;
using System.Net.WebSockets;
using System.Security.Authentication;
using System.Security.Cryptography.X509Certificates;
using System.Text;
using System.Threading;
using System.Threading.Tasks;

namespace Ezu.Chat
{
    /// <summary>
    /// One WebSocket connection of a session, on tasks of its own that never touch the client: what
    /// they receive waits in a queue for the game's thread, and frames to write go to one sending
    /// task through another queue. Every call returns at once.
    /// </summary>
    sealed class SessionSocket : ISessionTransport
    {
        readonly ClientWebSocket socket = new ClientWebSocket();
        readonly ConcurrentQueue<Arrival> arrivals = new ConcurrentQueue<Arrival>();
        readonly FrameBuffers buffers = new FrameBuffers();
        // Frames for the service; null asks for the close handshake.
        readonly ConcurrentQueue<string> outgoing = new ConcurrentQueue<string>();
        readonly SemaphoreSlim outgoingCount = new SemaphoreSlim(0);
        readonly CancellationTokenSource aborted = new CancellationTokenSource();
        readonly Uri url;

        internal SessionSocket(Uri url, SessionOptions options)
        {
            this.url = url;
            if (options.Proxy != null) socket.Options.Proxy = options.Proxy;
#if NET5_0_OR_GREATER
            var authorities = options.CertificateAuthorities;
            if (authorities != null)
                socket.Options.RemoteCertificateValidationCallback = (sender, certificate, chain, errors) => TrustedBy(authorities, certificate, errors);
#endif
#if NET9_0_OR_GREATER
            // The runtime acts on its keep-alive only on ticks of its own timer, every quarter of the
            // shorter of the two: a ping goes out on the first tick after the interval with nothing
            // received, and is given up on the first tick after the timeout without its pong, so
            // interval + timeout + half the interval after the last byte received at the most (the
            // timeout is the longer). That is made DeadAfterMs less a twentieth, left for the timer's
            // lateness, and the ping goes out within PingIntervalMs and half of that.
            int budget = options.DeadAfterMs - options.DeadAfterMs / 20;
            int ping = Math.Min(options.PingIntervalMs, budget / 2);
            int interval = Math.Max(1, ping - ping / 5);
            socket.Options.KeepAliveInterval = TimeSpan.FromMilliseconds(interval);
            socket.Options.KeepAliveTimeout = TimeSpan.FromMilliseconds(Math.Max(1, budget - interval - (interval + 1) / 2));
#endif
            Task.Run(() => Run());
        }

        /// <inheritdoc/>
        public bool TryTake(out Arrival arrival)
        {
            return arrivals.TryDequeue(out arrival);
        }

        /// <inheritdoc/>
        public void GiveBack(byte[] frame)
        {
            buffers.GiveBack(frame);
        }

        /// <inheritdoc/>
        public void Send(string frame)
        {
            outgoing.Enqueue(frame);
            outgoingCount.Release();
        }

        /// <inheritdoc/>
        public void Close()
        {
            Send(null);
        }

        /// <inheritdoc/>
        public void Abort()
        {
            aborted.Cancel();
            socket.Abort();
        }

        async Task Run()
        {
            try
            {
                await socket.ConnectAsync(url, aborted.Token).ConfigureAwait(false);
            }
            catch (Exception e)
            {
                End(OpeningFailure(e), Describe("connecting to " + url.Authority, e));
                return;
            }
            arrivals.Enqueue(new Arrival(ArrivalKind.Opened, null, 0, null, null));
            var sending = Task.Run(() => SendLoop());
            try
            {
                await ReceiveLoop().ConfigureAwait(false);
                // The service's close frame answers ours or starts the handshake: answer it.
                Close();
                await sending.ConfigureAwait(false);
                End(ReasonCodes.ServiceClosed, "the service closed the connection: " + socket.CloseStatus);
            }
            catch (Exception e)
            {
                End(MissedPong(e) ? ReasonCodes.Dead : ReasonCodes.Lost, Describe("the connection broke", e));
            }
        }

        async Task ReceiveLoop()
        {
            var buffer = new byte[16384];
            byte[] frame = null;
            int length = 0;
            while (true)
            {
#if NETCOREAPP
                // The form that allocates nothing per part.
                var part = await socket.ReceiveAsync(new Memory<byte>(buffer), CancellationToken.None).ConfigureAwait(false);
#else
                var part = await socket.ReceiveAsync(new ArraySegment<byte>(buffer), CancellationToken.None).ConfigureAwait(false);
#endif
                if (part.MessageType == WebSocketMessageType.Close) return;
                frame = buffers.Append(frame, ref length, buffer, part.Count);
                if (!part.EndOfMessage) continue;
                arrivals.Enqueue(new Arrival(ArrivalKind.Frame, frame, length, null, null));
                frame = null;
                length = 0;
            }
        }

        // One send at a time, in order, then the close handshake.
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
            catch (Exception)
            {
                // A write that failed breaks the connection: the receiving task reports the end.
                socket.Abort();
            }
        }

        void End(string reason, string message)
        {
            arrivals.Enqueue(new Arrival(ArrivalKind.Ended, null, 0, reason, message));
            // A sending task still waiting for frames wakes up and ends.
            Close();
            socket.Dispose();
        }

#if NET5_0_OR_GREATER
        // The runtime has checked the host name against the certificate; the chain is built here
        // again, up to the given authorities alone. They are the service's own, which publish no
        // revocation lists.
        static bool TrustedBy(X509Certificate2Collection authorities, X509Certificate certificate, SslPolicyErrors errors)
        {
            if (certificate == null || (errors & ~SslPolicyErrors.RemoteCertificateChainErrors) != SslPolicyErrors.None) return false;
            using (var chain = new X509Chain())
            {
                chain.ChainPolicy.TrustMode = X509ChainTrustMode.CustomRootTrust;
                chain.ChainPolicy.CustomTrustStore.AddRange(authorities);
                chain.ChainPolicy.RevocationMode = X509RevocationMode.NoCheck;
                return chain.Build(certificate as X509Certificate2 ?? new X509Certificate2(certificate));
            }
        }
#endif

        static string OpeningFailure(Exception e)
        {
            if (IsTimeout(e)) return ReasonCodes.Timeout;
            for (var inner = e; inner != null; inner = inner.InnerException)
            {
                if (inner is AuthenticationException) return ReasonCodes.Tls;
                if (inner is SocketException) return ReasonCodes.Unreachable;
                var web = inner as WebException;
                if (web != null && web.Status == WebExceptionStatus.ProtocolError) return ReasonCodes.Handshake;
                if (web != null) return ReasonCodes.Unreachable;
            }
            // A connection made whose upgrade went wrong: .NET reports the status it got instead of 101.
            return e is WebSocketException ? ReasonCodes.Handshake : ReasonCodes.Unreachable;
        }

        static bool IsTimeout(Exception e)
        {
            for (var inner = e; inner != null; inner = inner.InnerException)
            {
                if (inner is TimeoutException) return true;
            }
            return false;
        }

        // .NET 9 and later abort a connection whose ping went unanswered within KeepAliveTimeout, the
        // receive failing with a faulted WebSocketException among its causes; a connection that broke
        // otherwise fails with the error of the transport.
        static bool MissedPong(Exception e)
        {
#if NET9_0_OR_GREATER
            var aggregate = e as AggregateException;
            if (aggregate != null)
            {
                foreach (var inner in aggregate.InnerExceptions)
                {
                    if (MissedPong(inner)) return true;
                }
                return false;
            }
            var web = e as WebSocketException;
            if (web != null && web.WebSocketErrorCode == WebSocketError.Faulted) return true;
            return e.InnerException != null && MissedPong(e.InnerException);
#else
            return false;
#endif
        }

        static string Describe(string what, Exception e)
        {
            var cause = e.GetBaseException();
            return cause == e ? what + ": " + e.Message : what + ": " + e.Message + " (" + cause.Message + ")";
        }
    }
}
#endif
