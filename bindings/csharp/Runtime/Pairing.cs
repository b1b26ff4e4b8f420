using System;
using System.Net.Http;
using System.Security.Cryptography;
using System.Text;
using System.Threading;
using System.Threading.Tasks;

namespace Ezu.Chat
{
    /// <summary>
    /// Pairing over HTTP: trades a player's name and a channel for a token, with a secret of this
    /// program's own that only it can exchange the service's code with. Hand the token to a
    /// <see cref="Session"/> (its constructor or <see cref="Session.SetToken"/>).
    /// </summary>
    public static class Pairing
    {
#if UNITY_WEBGL && !UNITY_EDITOR
        // The browser has one thread: each step resumes on Unity's frame loop, where the request began.
        const bool ResumeOnContext = true;
#else
        const bool ResumeOnContext = false;
#endif

        /// <summary>
        /// Pairs <paramref name="playerName"/> for <paramref name="channelId"/> with the pairing service
        /// at <paramref name="serviceUrl"/> (http:// or https://, the base of its "pair" and
        /// "exchange" requests) and returns the token. Awaited on the game's thread under Unity, it
        /// resumes there; it never blocks it. Not in a WebGL player, where <paramref name="http"/>
        /// has no sockets: use the overload without it.
        /// </summary>
        /// <exception cref="ArgumentException">The name or channel cannot be sent (the library refuses to build the request).</exception>
        /// <exception cref="PairingException">The service refused the name, the channel or the code, or answered without the value.</exception>
        /// <exception cref="HttpRequestException">The service could not be reached.</exception>
        public static async Task<string> PairAsync(HttpClient http, Uri serviceUrl, string playerName, string channelId,
            CancellationToken cancellation = default(CancellationToken))
        {
            if (http == null) throw new ArgumentNullException("http");
            return await Pair((url, body) => HttpPost(http, url, body, cancellation), serviceUrl, playerName, channelId)
                .ConfigureAwait(ResumeOnContext);
        }

        /// <summary>
        /// Pairs as the overload with an <see cref="HttpClient"/> does, over the browser's fetch in a
        /// WebGL player (the pairing service must allow the page's origin, as a browser requires
        /// of any request to another host) and over an <see cref="HttpClient"/> of its own elsewhere.
        /// In a WebGL player a cancelled request runs on in the browser, its answer dropped.
        /// </summary>
        /// <exception cref="ArgumentException">The name or channel cannot be sent (the library refuses to build the request).</exception>
        /// <exception cref="PairingException">The service refused the name, the channel or the code, or answered without the value.</exception>
        /// <exception cref="HttpRequestException">The service could not be reached, or (WebGL) does not allow the page's origin.</exception>
        public static async Task<string> PairAsync(Uri serviceUrl, string playerName, string channelId,
            CancellationToken cancellation = default(CancellationToken))
        {
#if UNITY_WEBGL && !UNITY_EDITOR
            return await Pair((url, body) => BrowserFetch.Post(url, body, cancellation), serviceUrl, playerName, channelId)
                .ConfigureAwait(ResumeOnContext);
#else
            using (var http = new HttpClient())
            {
                return await PairAsync(http, serviceUrl, playerName, channelId, cancellation).ConfigureAwait(ResumeOnContext);
            }
#endif
        }

        // The pairing flow over post, which answers a POST of a JSON body with the status and the text.
        static async Task<string> Pair(Func<Uri, string, Task<HttpAnswer>> post, Uri serviceUrl, string playerName, string channelId)
        {
            if (serviceUrl == null) throw new ArgumentNullException("serviceUrl");
            var verifier = Base64Url(RandomBytes(32));
            var body = Utilities.PairBody(Challenge(verifier), channelId, playerName);
            if (body == null) throw new ArgumentException("the library cannot build a pairing request for this name and channel");
            var pairUrl = new Uri(serviceUrl, "pair");
            var code = Member(await post(pairUrl, body).ConfigureAwait(ResumeOnContext), pairUrl, "code");
            var exchange = Utilities.ExchangeBody(code, verifier);
            if (exchange == null) throw new PairingException("pairing: the service's code cannot be exchanged");
            var exchangeUrl = new Uri(serviceUrl, "exchange");
            return Member(await post(exchangeUrl, exchange).ConfigureAwait(ResumeOnContext), exchangeUrl, "token");
        }

        static async Task<HttpAnswer> HttpPost(HttpClient http, Uri url, string body, CancellationToken cancellation)
        {
            using (var content = new StringContent(body, Encoding.UTF8, "application/json"))
            using (var response = await http.PostAsync(url, content, cancellation).ConfigureAwait(false))
            {
                return new HttpAnswer((int)response.StatusCode, await response.Content.ReadAsStringAsync().ConfigureAwait(false));
            }
        }

        // The member the service answers a request with; its refusal, the status and its "error", otherwise.
        static string Member(HttpAnswer answer, Uri url, string member)
        {
            if (answer.Status != 200)
            {
                var reason = Utilities.JsonString(answer.Text, "error") ?? answer.Text;
                throw new PairingException("pairing: POST " + url + ": HTTP " + answer.Status + (reason.Length > 0 ? ": " + reason : ""));
            }
            var value = Utilities.JsonString(answer.Text, member);
            if (string.IsNullOrEmpty(value)) throw new PairingException("pairing: the answer to " + url + " holds no \"" + member + "\"");
            return value;
        }

        static byte[] RandomBytes(int count)
        {
            var bytes = new byte[count];
            using (var random = RandomNumberGenerator.Create()) random.GetBytes(bytes);
            return bytes;
        }

        static string Challenge(string verifier)
        {
            using (var sha256 = SHA256.Create()) return Base64Url(sha256.ComputeHash(Encoding.ASCII.GetBytes(verifier)));
        }

        static string Base64Url(byte[] bytes)
        {
            return Convert.ToBase64String(bytes).TrimEnd('=').Replace('+', '-').Replace('/', '_');
        }
    }

    /// <summary>An HTTP answer: its status and its text.</summary>
    internal struct HttpAnswer
    {
        internal HttpAnswer(int status, string text)
        {
            Status = status;
            Text = text;
        }

        internal int Status { get; private set; }

        internal string Text { get; private set; }
    }

    /// <summary>The pairing service refused a request, or answered it without what was asked.</summary>
    public sealed class PairingException : Exception
    {
        /// <summary>A refusal, with what the service said.</summary>
        public PairingException(string message)
            : base(message)
        {
        }
    }
}
