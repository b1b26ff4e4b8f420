namespace Ezu.Chat.Tests
{
    /// <summary>Frames of the chat service and the events they lead to, as the library writes them.</summary>
    static class Frames
    {
        public const string Ready = "{\"chatEncryption\":\"cloud\",\"type\":\"ready\"}";
        public const string Auth = "{\"gameToken\":\"token\",\"type\":\"auth\"}";
        public const string Open = "{\"channelId\":\"lobby\",\"type\":\"open\"}";
        public const string History = "{\"channelId\":\"lobby\",\"messages\":[],\"type\":\"history\"}";

        // A well-formed message id whose last digits are n.
        public static string Uuid(int n)
        {
            return string.Format("00000000-0000-0000-0000-{0:D12}", n);
        }

        public static string Msg(string text, int n)
        {
            return "{\"channelId\":\"lobby\",\"clientId\":\"" + Uuid(n) + "\",\"text\":\"" + text + "\",\"type\":\"msg\"}";
        }

        public static string Accepted(int n)
        {
            return "{\"clientId\":\"" + Uuid(n) + "\",\"type\":\"message-accepted\"}";
        }

        public static string State(ClientState state)
        {
            return "state {\"state\":" + (int)state + "}";
        }

        public static string Unknown(int n)
        {
            return "delivery-unknown {\"clientId\":\"" + Uuid(n) + "\",\"error\":\"Delivery is unknown. Check chat before retrying.\"}";
        }
    }
}
