using System;
using System.Net;
using System.Security.Cryptography.X509Certificates;

namespace Ezu.Chat
{
    /// <summary>
    /// The timings and network settings of a <see cref="Session"/>, all in milliseconds. The defaults
    /// are those of the native session library; tests set short ones.
    /// </summary>
    public sealed class SessionOptions
    {
        /// <summary>The first wait before reconnecting (default 500).</summary>
        public int BackoffMinMs { get; set; } = 500;

        /// <summary>
        /// The longest wait before reconnecting (default 30000). The n-th wait in a row is drawn from
        /// [b/2, b], with b = <see cref="BackoffMinMs"/> * 2^(n-1) up to this.
        /// </summary>
        public int BackoffMaxMs { get; set; } = 30000;

        /// <summary>How long a connection must stay ready for the back-off to start again from its minimum (default 10000).</summary>
        public int StableAfterMs { get; set; } = 10000;

        /// <summary>The bound on opening a connection: look-up, TCP, TLS and WebSocket handshakes (default 10000).</summary>
        public int OpenTimeoutMs { get; set; } = 10000;

        /// <summary>The bound on the close handshake, and so on <see cref="Session.Close"/> and <see cref="Session.Pause"/> (default 2000).</summary>
        public int CloseTimeoutMs { get; set; } = 2000;

        /// <summary>
        /// The longest a connection goes without a ping while nothing arrives on it (default 15000),
        /// capped at half of <see cref="DeadAfterMs"/> less a twentieth so that the pong has the rest.
        /// Used on .NET 9 and later only.
        /// </summary>
        public int PingIntervalMs { get; set; } = 15000;

        /// <summary>
        /// The longest a connection may stay silent, pongs included, before it is given up as dead
        /// (default 30000): given up at the latest this long after the last byte received, the
        /// runtime's keep-alive timer being on time (a twentieth of it is left for the timer's
        /// lateness). Used on .NET 9 and later only: other runtimes' WebSocket cannot ping with a deadline.
        /// </summary>
        public int DeadAfterMs { get; set; } = 30000;

        /// <summary>
        /// The proxy of the WebSocket connection; null for the runtime's default. In a WebGL player the
        /// browser chooses the proxy: a session given one there throws
        /// <see cref="PlatformNotSupportedException"/> when it is made.
        /// </summary>
        public IWebProxy Proxy { get; set; }

        /// <summary>
        /// The certificate authorities that wss:// trusts instead of the system's; null for the
        /// system's. The chain and the host name are always verified. Only the .NET 8 and later builds
        /// can set a WebSocket's certificate check: elsewhere (netstandard2.0, and so Unity, whose
        /// WebGL player leaves it to the browser) a session given these throws
        /// <see cref="PlatformNotSupportedException"/> when it is made.
        /// </summary>
        public X509Certificate2Collection CertificateAuthorities { get; set; }

        internal void Validate()
        {
            Positive(BackoffMinMs, "BackoffMinMs");
            Positive(BackoffMaxMs, "BackoffMaxMs");
            Positive(StableAfterMs, "StableAfterMs");
            Positive(OpenTimeoutMs, "OpenTimeoutMs");
            Positive(CloseTimeoutMs, "CloseTimeoutMs");
            Positive(PingIntervalMs, "PingIntervalMs");
            Positive(DeadAfterMs, "DeadAfterMs");
            if (BackoffMaxMs < BackoffMinMs) throw new ArgumentException("BackoffMaxMs is below BackoffMinMs", "options");
#if !NET5_0_OR_GREATER
            if (CertificateAuthorities != null)
                throw new PlatformNotSupportedException("this build's WebSocket cannot check certificates against authorities of its own");
#endif
#if UNITY_WEBGL && !UNITY_EDITOR
            if (Proxy != null) throw new PlatformNotSupportedException("in a WebGL player the browser chooses the proxy");
#endif
        }

        static void Positive(int value, string name)
        {
            if (value < 1) throw new ArgumentException(name + " must be at least 1", "options");
        }
    }
}
