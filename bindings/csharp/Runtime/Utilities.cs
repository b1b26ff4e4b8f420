using System;

namespace Ezu.Chat
{
    /// <summary>
    /// The library's stateless helpers. They may be called from any thread. A text argument that
    /// holds a NUL character or a lone surrogate throws <see cref="ArgumentException"/>; null counts
    /// as the library says for each.
    /// </summary>
    public static class Utilities
    {
        /// <summary>
        /// The body of a pairing request, <c>{"challenge":...,"channelId":...,"name":...}</c>; null
        /// counts as the empty string. Returns null when the library cannot build it.
        /// </summary>
        public static unsafe string PairBody(string challenge, string channelId, string name)
        {
            byte[] challengeUtf8 = Utf8.Argument(challenge, "challenge");
            byte[] channelUtf8 = Utf8.Argument(channelId, "channelId");
            byte[] nameUtf8 = Utf8.Argument(name, "name");
            fixed (byte* c = challengeUtf8, ch = channelUtf8, n = nameUtf8)
            {
                return Utf8.Take(Native.ezu_pair_body((IntPtr)c, (IntPtr)ch, (IntPtr)n));
            }
        }

        /// <summary>
        /// The body of a pairing exchange, <c>{"code":...,"verifier":...}</c>; null counts as the
        /// empty string. Returns null when the library cannot build it.
        /// </summary>
        public static unsafe string ExchangeBody(string code, string verifier)
        {
            byte[] codeUtf8 = Utf8.Argument(code, "code");
            byte[] verifierUtf8 = Utf8.Argument(verifier, "verifier");
            fixed (byte* c = codeUtf8, v = verifierUtf8)
            {
                return Utf8.Take(Native.ezu_exchange_body((IntPtr)c, (IntPtr)v));
            }
        }

        /// <summary>
        /// The member <paramref name="key"/> of the top-level object of the JSON document
        /// <paramref name="json"/>: a string member's content (an escaped NUL ends it), any other
        /// value's compact JSON text. Returns null when either argument is null, the document is
        /// invalid or over the library's limits, its top level is not an object, or the member is
        /// missing.
        /// </summary>
        public static unsafe string JsonString(string json, string key)
        {
            byte[] jsonUtf8 = Utf8.Argument(json, "json");
            byte[] keyUtf8 = Utf8.Argument(key, "key");
            fixed (byte* j = jsonUtf8, k = keyUtf8)
            {
                return Utf8.Take(Native.ezu_json_string((IntPtr)j, (IntPtr)k));
            }
        }
    }
}
