namespace Ezu.Chat
{
    /// <summary>The <c>"reason"</c> of the session's <c>"reconnecting"</c> and <c>"closed"</c> events.</summary>
    public static class ReasonCodes
    {
        /// <summary>The service's name could not be resolved, or the TCP connection could not be made. Retried.</summary>
        public const string Unreachable = "unreachable";

        /// <summary>Opening the connection took longer than <see cref="SessionOptions.OpenTimeoutMs"/>. Retried.</summary>
        public const string Timeout = "timeout";

        /// <summary>The TLS handshake failed: the certificate chain, the host name, or the protocol. Retried.</summary>
        public const string Tls = "tls";

        /// <summary>The WebSocket upgrade was refused. Retried.</summary>
        public const string Handshake = "handshake";

        /// <summary>The open connection broke. Retried.</summary>
        public const string Lost = "lost";

        /// <summary>A ping went unanswered for <see cref="SessionOptions.DeadAfterMs"/>: the connection was half-open. Retried.</summary>
        public const string Dead = "dead";

        /// <summary>The service closed the WebSocket connection. Retried.</summary>
        public const string ServiceClosed = "service-closed";

        /// <summary>The library asked for the connection to be closed. Retried.</summary>
        public const string Library = "library";

        /// <summary>The token was refused, by the library or the service: hand over a fresh one and resume.</summary>
        public const string TokenRefused = "token-refused";

        /// <summary>The service offers only chat the client cannot read. Not retried.</summary>
        public const string Encryption = "encryption";

        /// <summary>The game closed the session.</summary>
        public const string Closed = "closed";
    }
}
