using System;

namespace Ezu.Chat
{
    /// <summary>
    /// One connection of a session as the session sees it, whatever carries it: every call returns
    /// at once, and what arrives waits until the game's thread takes it.
    /// </summary>
    internal interface ISessionTransport
    {
        /// <summary>Takes the oldest arrival; game thread.</summary>
        bool TryTake(out Arrival arrival);

        /// <summary>Takes back the array of a frame arrived, once the library has been handed the frame; game thread.</summary>
        void GiveBack(byte[] frame);

        /// <summary>Writes a frame after those before it.</summary>
        void Send(string frame);

        /// <summary>Starts the close handshake once the frames before it are written.</summary>
        void Close();

        /// <summary>Cuts the connection, or the opening under way, for good; the session reads it no more.</summary>
        void Abort();
    }

    /// <summary>The transport of this player: the browser's WebSocket in a WebGL player, ClientWebSocket everywhere else.</summary>
    internal static class SessionTransport
    {
        /// <summary>
        /// The longest frame the library takes: a transport hands it one byte more of a longer frame,
        /// so that the library sees the frame is over the limit and refuses it.
        /// </summary>
        internal const int MaxFrameBytes = 1 << 20;

        /// <summary>Starts opening a connection to <paramref name="url"/>.</summary>
        internal static ISessionTransport Open(Uri url, SessionOptions options)
        {
#if UNITY_WEBGL && !UNITY_EDITOR
            return new BrowserSocket(url);
#else
            return new SessionSocket(url, options);
#endif
        }
    }

    internal enum ArrivalKind
    {
        Opened,
        Frame,
        Ended,
    }

    /// <summary>What a transport hands the game's thread: the opening, a whole frame, or the end and why.</summary>
    internal struct Arrival
    {
        internal Arrival(ArrivalKind kind, byte[] frame, int length, string reason, string message)
        {
            Kind = kind;
            Frame = frame;
            Length = length;
            Reason = reason;
            Message = message;
        }

        internal ArrivalKind Kind { get; private set; }

        internal byte[] Frame { get; private set; }

        internal int Length { get; private set; }

        internal string Reason { get; private set; }

        internal string Message { get; private set; }
    }
}
