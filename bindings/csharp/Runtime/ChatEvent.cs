namespace Ezu.Chat
{
    /// <summary>
    /// One event of a <see cref="Client"/>: its name (one of <see cref="EventNames"/>) and its JSON
    /// payload, always an object. Both are copies the host keeps as long as it likes.
    /// </summary>
    public struct ChatEvent
    {
        /// <summary>An event as the library raised it.</summary>
        public ChatEvent(string name, string json)
        {
            Name = name;
            Json = json;
        }

        /// <summary>The event's name, for example "message".</summary>
        public string Name { get; private set; }

        /// <summary>The event's payload, a compact JSON object.</summary>
        public string Json { get; private set; }

        /// <summary>
        /// The payload's top-level member <paramref name="key"/>: a string member's text, any other
        /// value's compact JSON, or null when the member is missing (see <see cref="Utilities.JsonString"/>).
        /// </summary>
        public string Member(string key)
        {
            return Utilities.JsonString(Json, key);
        }

        /// <summary>The name and the payload, as <c>name {json}</c>.</summary>
        public override string ToString()
        {
            return Name + " " + Json;
        }
    }
}
