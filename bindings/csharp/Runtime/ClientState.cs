namespace Ezu.Chat
{
    /// <summary>
    /// The state of a <see cref="Client"/>, as <see cref="Client.State"/> returns it and as the
    /// payload of a "state" event carries it (<c>{"state":4}</c>).
    /// </summary>
    public enum ClientState
    {
        /// <summary>No connection, or its end has been reported; the initial state.</summary>
        Disconnected = 0,

        /// <summary>The authentication frame was handed out; waiting for the service's ready frame.</summary>
        Connecting = 1,

        /// <summary>Authenticated; no channel joined.</summary>
        Ready = 2,

        /// <summary>The open frame was handed out; waiting for the channel's history.</summary>
        Joining = 3,

        /// <summary>In a channel: messages may be sent.</summary>
        Joined = 4,

        /// <summary>
        /// The connection cannot be used further: close it and call <see cref="Client.Disconnected"/>,
        /// the only way out of this state.
        /// </summary>
        Failed = 5,
    }
}
