// The WebGL player's HTTP for pairing: HttpClient has no sockets in the browser.
#if UNITY_WEBGL && !UNITY_EDITOR
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading;
using System.Threading.Tasks;

namespace Ezu.Chat
{
    /// <summary>
    /// POST requests over the browser's fetch (Plugins/WebGL/EzuChatBrowser.jslib). The browser
    /// answers on the game's thread between two frames; the callback only completes the request's
    /// task, whose continuations run on Unity's frame loop, not inside the callback.
    /// </summary>
    static class BrowserFetch
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void AnsweredCallback(int request, int status, IntPtr body);

        [DllImport("__Internal")]
        static extern int EzuFetchPost(string url, string body, AnsweredCallback answered);

        // Held for the life of the program: the browser keeps a pointer to it.
        static readonly AnsweredCallback Answered = OnAnswered;
        // The requests still waiting for an answer, by the number the browser gave each.
        static readonly Dictionary<int, Pending> Waiting = new Dictionary<int, Pending>();

        /// <summary>
        /// Posts <paramref name="body"/> as JSON; the answer's status and text. A cancelled request
        /// runs on in the browser, and its answer is dropped.
        /// </summary>
        /// <exception cref="System.Net.Http.HttpRequestException">The request got no answer (the network, or the service does not allow the page's origin).</exception>
        internal static Task<HttpAnswer> Post(Uri url, string body, CancellationToken cancellation)
        {
            cancellation.ThrowIfCancellationRequested();
            var pending = new Pending(url);
            var request = EzuFetchPost(url.AbsoluteUri, body, Answered);
            Waiting.Add(request, pending);
            pending.Registration = cancellation.Register(() =>
            {
                Waiting.Remove(request);
                pending.Answer.TrySetCanceled(cancellation);
            });
            return pending.Answer.Task;
        }

        [MonoPInvokeCallback(typeof(AnsweredCallback))]
        static void OnAnswered(int request, int status, IntPtr body)
        {
            Pending pending;
            if (!Waiting.TryGetValue(request, out pending)) return;
            Waiting.Remove(request);
            pending.Registration.Dispose();
            var text = Utf8.Copy(body);
            if (status == 0)
                pending.Answer.TrySetException(new System.Net.Http.HttpRequestException("POST " + pending.Url + ": no answer (" + text + ")"));
            else
                pending.Answer.TrySetResult(new HttpAnswer(status, text));
        }

        sealed class Pending
        {
            internal Pending(Uri url)
            {
                Url = url;
            }

            internal Uri Url { get; private set; }

            // Continuations are posted to the awaiting context rather than run inside the callback.
            internal TaskCompletionSource<HttpAnswer> Answer { get; } =
                new TaskCompletionSource<HttpAnswer>(TaskCreationOptions.RunContinuationsAsynchronously);

            internal CancellationTokenRegistration Registration { get; set; }
        }
    }
}
#endif
