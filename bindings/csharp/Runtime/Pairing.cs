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
        /// <summary>
        /// Pairs <paramref name="playerName"/> for <paramref name="channelId"/> with the pairing service
        /// at <paramref name="serviceUrl"/> (http:// or https://, the base of its "pair" and
        /// "exchange" requests) and returns the token. Awaited on the game's thread under Unity, it
        /// resumes there; it never blocks it.
        /// </summary>
        /// <exception cref="ArgumentException">The name or channel cannot be sent (the library refuses to build the request).</exception>
        /// <exception cref="PairingException">The service refused the name, the channel or the code, or answered without the value.</exception>
        /// <exception cref="HttpRequestException">The service could not be reached.</exception>
        public static async Task<string> PairAsync(HttpClient http, Uri serviceUrl, string playerName, string channelId,
            CancellationToken cancellation = default(CancellationToken))
        {
            if (http == null) throw new ArgumentNullException("http");
            if (serviceUrl == null) throw new ArgumentNullException("serviceUrl");
            var verifier = Base64Url(RandomBytes(32));
            var body = Utilities.PairBody(Challenge(verifier), channelId, playerName);
            if (body == null) throw new ArgumentException("the library cannot build a pairing request for this name and channel");
            var code = await Post(http, new Uri(serviceUrl, "pair"), body, "code", cancellation).ConfigureAwait(false);
            var exchange = Utilities.ExchangeBody(code, verifier);
            if (exchange == null) throw new PairingException("pairing: the service's code cannot be exchanged");
            return await Post(http, new Uri(serviceUrl, "exchange"), exchange, "token", cancellation).ConfigureAwait(false);
        }

        // The member the service answers a request with; its refusal, the status and its "error", otherwise.
        static async Task<string> Post(HttpClient http, Uri url, string body, string member, CancellationToken cancellation)
        {
            using (var content = new StringContent(body, Encoding.UTF8, "application/json"))
            using (var response = await http.PostAsync(url, content, cancellation).ConfigureAwait(false))
            {
                var answer = await response.Content.ReadAsStringAsync().ConfigureAwait(false);
                if ((int)response.StatusCode != 200)
                {
                    var reason = Utilities.JsonString(answer, "error") ?? answer;
                    throw new PairingException("pairing: POST " + url + ": HTTP " + (int)response.StatusCode + (reason.Length > 0 ? ": " + reason : ""));
                }
                var value = Utilities.JsonString(answer, member);
                if (string.IsNullOrEmpty(value)) throw new PairingException("pairing: the answer to " + url + " holds no \"" + member + "\"");
                return value;
            }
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
