namespace Ezu.Chat
{
    /// <summary>
    /// The names of the events a <see cref="Session"/> adds to the library's (<see cref="EventNames"/>),
    /// as in the event catalogue shared with the native and JavaScript sessions.
    /// </summary>
    public static class SessionEventNames
    {
        /// <summary>An attempt to open the connection begins; payload <c>{"attempt":N,"url":"..."}</c>.</summary>
        public const string Connecting = "connecting";

        /// <summary>The WebSocket connection is open; payload <c>{"url":"..."}</c>. The library's state 1 follows.</summary>
        public const string Connected = "connected";

        /// <summary>
        /// The connection was lost or could not be opened; the next attempt comes after the delay.
        /// Payload <c>{"delayMs":N,"message":"...","reason":"..."}</c>, the reason one of <see cref="ReasonCodes"/>.
        /// </summary>
        public const string Reconnecting = "reconnecting";

        /// <summary>
        /// A join timed out or was refused; the channel is asked for again after the delay, on the same
        /// connection. Payload <c>{"channelId":"...","delayMs":N}</c>.
        /// </summary>
        public const string Rejoining = "rejoining";

        /// <summary>After <see cref="Session.Pause"/>, once the connection is closed; payload <c>{}</c>.</summary>
        public const string Paused = "paused";

        /// <summary>
        /// The session has ended: the game closed it, or a refusal that retrying cannot change ended
        /// reconnecting. Payload <c>{"message":"...","reason":"..."}</c>. Always the last event.
        /// </summary>
        public const string Closed = "closed";
    }
}
