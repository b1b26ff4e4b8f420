#if UNITY_2021_2_OR_NEWER
#define EZU_CHAT_SPANS
#endif
using System;

namespace Ezu.Chat
{
    /// <summary>
    /// One event of a <see cref="Client"/>: its name (one of <see cref="EventNames"/>) and its JSON
    /// payload, always an object. Both are copies the host keeps as long as it likes.
    /// </summary>
    /// <remarks>
    /// An event the library raised holds its payload as UTF-8 bytes, the one allocation it costs;
    /// its name is the <see cref="EventNames"/> constant itself. <see cref="Json"/> decodes the
    /// payload each time it is read, and <see cref="Member"/> reads the bytes without decoding them.
    /// </remarks>
    public struct ChatEvent
    {
        readonly string name;
        readonly string json;
        // The payload's UTF-8 bytes followed by a NUL, for events the library raised.
        readonly byte[] utf8;

        /// <summary>An event as the library raised it.</summary>
        public ChatEvent(string name, string json)
        {
            this.name = name;
            this.json = json;
            utf8 = null;
        }

        internal ChatEvent(string name, byte[] terminatedUtf8)
        {
            this.name = name;
            json = null;
            utf8 = terminatedUtf8;
        }

        /// <summary>The event's name, for example "message".</summary>
        public string Name
        {
            get { return name; }
        }

        /// <summary>The event's payload, a compact JSON object, decoded from its bytes on each read.</summary>
        public string Json
        {
            get { return utf8 != null ? Utf8.Decode(utf8) : json; }
        }

#if EZU_CHAT_SPANS
        /// <summary>The event's payload as UTF-8 bytes, without a string, for hosts that parse bytes.</summary>
        public ReadOnlySpan<byte> JsonUtf8
        {
            get
            {
                if (utf8 != null) return new ReadOnlySpan<byte>(utf8, 0, utf8.Length - 1);
                return json == null ? default(ReadOnlySpan<byte>) : System.Text.Encoding.UTF8.GetBytes(json);
            }
        }
#endif

        /// <summary>
        /// The payload's top-level member <paramref name="key"/>: a string member's text, any other
        /// value's compact JSON, or null when the member is missing or the event has no payload
        /// (see <see cref="Utilities.JsonString"/>).
        /// </summary>
        /// <exception cref="ArgumentNullException"><paramref name="key"/> is null.</exception>
        public string Member(string key)
        {
            if (utf8 != null) return Utilities.JsonMember(utf8, key);
            if (key == null) throw new ArgumentNullException("key");
            return json == null ? null : Utilities.JsonString(json, key);
        }

        /// <summary>The name and the payload, as <c>name {json}</c>.</summary>
        public override string ToString()
        {
            return Name + " " + Json;
        }
    }
}
