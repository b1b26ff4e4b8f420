using System;
using System.Text;

namespace Ezu.Chat
{
    /// <summary>The name of every event the library raises (<see cref="ChatEvent.Name"/>).</summary>
    public static class EventNames
    {
        /// <summary>The state changed; payload <c>{"state":N}</c>.</summary>
        public const string State = "state";

        /// <summary>A frame for the service: transmit the payload unchanged as one text frame.</summary>
        public const string Send = "send";

        /// <summary>Close the connection, then call <see cref="Client.Disconnected"/>.</summary>
        public const string Close = "close";

        /// <summary>A refusal (<c>{"error":"..."}</c>) or an error frame from the service.</summary>
        public const string Error = "error";

        /// <summary>The service accepted the token.</summary>
        public const string Ready = "ready";

        /// <summary>The channel was joined; the payload holds its recent messages.</summary>
        public const string History = "history";

        /// <summary>The service accepted a sent message.</summary>
        public const string Delivered = "delivered";

        /// <summary>The service refused a sent message.</summary>
        public const string Rejected = "rejected";

        /// <summary>No receipt came in time or the connection ended: check the chat before retrying.</summary>
        public const string DeliveryUnknown = "delivery-unknown";

        /// <summary>A chat message from another player.</summary>
        public const string Message = "message";

        /// <summary>A message was edited.</summary>
        public const string Edit = "edit";

        /// <summary>A message was deleted.</summary>
        public const string Delete = "delete";

        /// <summary>A player's presence changed.</summary>
        public const string Presence = "presence";

        /// <summary>A player entered the channel.</summary>
        public const string Enter = "enter";

        /// <summary>A player left the channel.</summary>
        public const string Exit = "exit";

        /// <summary>The end of the connection was reported; the client can connect again.</summary>
        public const string Disconnected = "disconnected";

        static readonly string[] Names =
        {
            State, Send, Close, Error, Ready, History, Delivered, Rejected, DeliveryUnknown, Message, Edit,
            Delete, Presence, Enter, Exit, Disconnected,
        };

        static readonly byte[][] Utf8Names = Array.ConvertAll(Names, name => Encoding.UTF8.GetBytes(name));

        /// <summary>
        /// The constant above that a name the library lends spells, so that an event costs no string
        /// for its name; a name unknown to this version of the binding is copied.
        /// </summary>
        internal static unsafe string Intern(IntPtr name)
        {
            var text = (byte*)name;
            for (int i = 0; i < Names.Length; i++)
            {
                var known = Utf8Names[i];
                int length = 0;
                while (length < known.Length && text[length] == known[length]) length++;
                if (length == known.Length && text[length] == 0) return Names[i];
            }
            return Utf8.Copy(name);
        }
    }
}
