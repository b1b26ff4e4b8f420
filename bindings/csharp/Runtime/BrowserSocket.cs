// The WebGL player's transport: there is no ClientWebSocket in the browser.
#if UNITY_WEBGL && !UNITY_EDITOR
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace Ezu.Chat
{
    /// <summary>
    /// One connection of a session in Unity's WebGL player, over the browser's WebSocket
    /// (Plugins/WebGL/EzuChatBrowser.jslib). The browser calls back on the game's thread between two
    /// frames; the callbacks only queue what arrived, and the session takes it in Update as it takes
    /// what the desktop transport's tasks received.
    /// </summary>
    sealed class BrowserSocket : ISessionTransport
    {
        // The close code of a connection that ended without a close frame (RFC 6455, 7.1.5).
        const int NoCloseFrame = 1006;

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void OpenedCallback(int socket);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void FrameCallback(int socket, IntPtr bytes, int length);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void EndedCallback(int socket, int code, IntPtr reason);

        [DllImport("__Internal")]
        static extern int EzuSocketOpen(string url, OpenedCallback opened, FrameCallback received, EndedCallback ended);

        [DllImport("__Internal")]
        static extern void EzuSocketSend(int socket, string frame);

        [DllImport("__Internal")]
        static extern void EzuSocketClose(int socket);

        [DllImport("__Internal")]
        static extern void EzuSocketAbort(int socket);

        // Held for the life of the program: the browser keeps pointers to them.
        static readonly OpenedCallback Opened = OnOpened;
        static readonly FrameCallback Received = OnFrame;
        static readonly EndedCallback Ended = OnEnded;
        // The connections the browser still calls back for, by the number it gave each.
        static readonly Dictionary<int, BrowserSocket> Live = new Dictionary<int, BrowserSocket>();

        readonly Queue<Arrival> arrivals = new Queue<Arrival>();
        readonly FrameBuffers buffers = new FrameBuffers();
        readonly string authority;
        readonly int id;
        bool open;

        internal BrowserSocket(Uri url)
        {
            authority = url.Authority;
            // The browser reports even a URL it refuses later, through the callbacks.
            id = EzuSocketOpen(url.AbsoluteUri, Opened, Received, Ended);
            Live.Add(id, this);
        }

        /// <inheritdoc/>
        public bool TryTake(out Arrival arrival)
        {
            if (arrivals.Count == 0)
            {
                arrival = default(Arrival);
                return false;
            }
            arrival = arrivals.Dequeue();
            return true;
        }

        /// <inheritdoc/>
        public void GiveBack(byte[] frame)
        {
            buffers.GiveBack(frame);
        }

        /// <inheritdoc/>
        public void Send(string frame)
        {
            EzuSocketSend(id, frame);
        }

        /// <inheritdoc/>
        public void Close()
        {
            EzuSocketClose(id);
        }

        /// <inheritdoc/>
        public void Abort()
        {
            Live.Remove(id);
            EzuSocketAbort(id);
        }

        [MonoPInvokeCallback(typeof(OpenedCallback))]
        static void OnOpened(int socket)
        {
            var target = Find(socket);
            if (target == null) return;
            target.open = true;
            target.arrivals.Enqueue(new Arrival(ArrivalKind.Opened, null, 0, null, null));
        }

        [MonoPInvokeCallback(typeof(FrameCallback))]
        static void OnFrame(int socket, IntPtr bytes, int length)
        {
            var target = Find(socket);
            if (target == null) return;
            var kept = Math.Min(length, SessionTransport.MaxFrameBytes + 1);
            var frame = target.buffers.Take(kept);
            Marshal.Copy(bytes, frame, 0, kept);
            target.arrivals.Enqueue(new Arrival(ArrivalKind.Frame, frame, kept, null, null));
        }

        [MonoPInvokeCallback(typeof(EndedCallback))]
        static void OnEnded(int socket, int code, IntPtr reason)
        {
            var target = Find(socket);
            if (target == null) return;
            Live.Remove(socket);
            target.arrivals.Enqueue(target.EndOf(code, Utf8.Copy(reason)));
        }

        static BrowserSocket Find(int socket)
        {
            BrowserSocket target;
            return Live.TryGetValue(socket, out target) ? target : null;
        }

        // The browser tells a script no more than the close code and the service's reason: an opening
        // that failed looks the same whether the host was unreachable, TLS failed or the upgrade was refused.
        Arrival EndOf(int code, string reason)
        {
            string why = code + (reason.Length > 0 ? " " + reason : "");
            if (!open)
                return new Arrival(ArrivalKind.Ended, null, 0, ReasonCodes.Unreachable, "connecting to " + authority + " failed (" + why + ")");
            if (code == NoCloseFrame)
                return new Arrival(ArrivalKind.Ended, null, 0, ReasonCodes.Lost, "the connection broke (" + why + ")");
            return new Arrival(ArrivalKind.Ended, null, 0, ReasonCodes.ServiceClosed, "the service closed the connection: " + why);
        }
    }
}
#endif
