using System;

namespace Ezu.Chat
{
    /// <summary>
    /// The library's stateless helpers. They may be called from any thread. A null argument throws
    /// <see cref="ArgumentNullException"/>; a text argument that holds a NUL character or a lone
    /// surrogate throws <see cref="ArgumentException"/>.
    /// </summary>
    public static class Utilities
    {
        /// <summary>
        /// The body of a pairing request, <c>{"challenge":...,"channelId":...,"name":...}</c>.
        /// Returns null when the library cannot build it.
        /// </summary>
        public static unsafe string PairBody(string challenge, string channelId, string name)
        {
            using (var c = Utf8.Required(challenge, "challenge"))
            using (var ch = Utf8.Required(channelId, "channelId"))
            using (var n = Utf8.Required(name, "name"))
            {
                fixed (byte* cp = c.Bytes, chp = ch.Bytes, np = n.Bytes)
                {
                    return Utf8.Take(Native.ezu_pair_body((IntPtr)cp, (IntPtr)chp, (IntPtr)np));
                }
            }
        }

        /// <summary>
        /// The body of a pairing exchange, <c>{"code":...,"verifier":...}</c>. Returns null when the
        /// library cannot build it.
        /// </summary>
        public static unsafe string ExchangeBody(string code, string verifier)
        {
            using (var c = Utf8.Required(code, "code"))
            using (var v = Utf8.Required(verifier, "verifier"))
            {
                fixed (byte* cp = c.Bytes, vp = v.Bytes)
                {
                    return Utf8.Take(Native.ezu_exchange_body((IntPtr)cp, (IntPtr)vp));
                }
            }
        }

        /// <summary>
        /// The member <paramref name="key"/> of the top-level object of the JSON document
        /// <paramref name="json"/>: a string member's content (an escaped NUL ends it), any other
        /// value's compact JSON text. Returns null when the document is invalid or over the
        /// library's limits, its top level is not an object, or the member is missing.
        /// </summary>
        public static unsafe string JsonString(string json, string key)
        {
            using (var j = Utf8.Required(json, "json"))
            {
                return JsonMember(j.Bytes, key);
            }
        }

        // As JsonString for a document already in NUL-terminated UTF-8: an event's payload is read
        // member by member without being encoded again.
        internal static unsafe string JsonMember(byte[] terminatedJson, string key)
        {
            using (var k = Utf8.Required(key, "key"))
            {
                fixed (byte* jp = terminatedJson, kp = k.Bytes)
                {
                    return Utf8.Take(Native.ezu_json_string((IntPtr)jp, (IntPtr)kp));
                }
            }
        }
    }
}
