using System.Globalization;
using System.Text;

namespace Ezu.Chat
{
    /// <summary>The session's own events, their members in the catalogue's order (sorted, compact JSON).</summary>
    static class SessionPayloads
    {
        internal static ChatEvent Connecting(string url, int attempt)
        {
            return new ChatEvent(SessionEventNames.Connecting, "{\"attempt\":" + Number(attempt) + ",\"url\":" + Quote(url) + "}");
        }

        internal static ChatEvent Connected(string url)
        {
            return new ChatEvent(SessionEventNames.Connected, "{\"url\":" + Quote(url) + "}");
        }

        internal static ChatEvent Reconnecting(long delayMs, string reason, string message)
        {
            return new ChatEvent(SessionEventNames.Reconnecting,
                "{\"delayMs\":" + Number(delayMs) + ",\"message\":" + Quote(message) + ",\"reason\":" + Quote(reason) + "}");
        }

        internal static ChatEvent Rejoining(string channelId, long delayMs)
        {
            return new ChatEvent(SessionEventNames.Rejoining, "{\"channelId\":" + Quote(channelId) + ",\"delayMs\":" + Number(delayMs) + "}");
        }

        internal static ChatEvent Paused()
        {
            return new ChatEvent(SessionEventNames.Paused, "{}");
        }

        internal static ChatEvent Closed(string reason, string message)
        {
            return new ChatEvent(SessionEventNames.Closed, "{\"message\":" + Quote(message) + ",\"reason\":" + Quote(reason) + "}");
        }

        static string Number(long value)
        {
            return value.ToString(CultureInfo.InvariantCulture);
        }

        // A JSON string: quotes, backslashes and control characters escaped, the rest as it is.
        static string Quote(string text)
        {
            var quoted = new StringBuilder(text.Length + 2).Append('"');
            foreach (char c in text)
            {
                if (c == '"' || c == '\\') quoted.Append('\\').Append(c);
                else if (c < ' ') quoted.Append("\\u").Append(((int)c).ToString("x4", CultureInfo.InvariantCulture));
                else quoted.Append(c);
            }
            return quoted.Append('"').ToString();
        }
    }
}
