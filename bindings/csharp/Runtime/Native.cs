using System;
using System.Runtime.InteropServices;

namespace Ezu.Chat
{
    /// <summary>
    /// The library's exported functions as ezu_chat.h declares them. Strings travel as pointers to
    /// NUL-terminated UTF-8 that <see cref="Utf8"/> makes and reads: no marshaller ever converts or
    /// frees one.
    /// </summary>
    internal static class Native
    {
#if (UNITY_IOS || UNITY_WEBGL) && !UNITY_EDITOR
        // Linked statically into the player.
        internal const string Library = "__Internal";
#else
        internal const string Library = "ezu_chat";
#endif

#if NET5_0_OR_GREATER
        // The callback is a function pointer to an [UnmanagedCallersOnly] method (Trampoline).
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr ezu_create(IntPtr callback, IntPtr userData);
#else
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void EventCallback(IntPtr userData, IntPtr name, IntPtr json);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr ezu_create(EventCallback callback, IntPtr userData);
#endif

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void ezu_destroy(IntPtr client);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int ezu_state(IntPtr client);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void ezu_string_free(IntPtr text);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int ezu_poll_event(IntPtr client, out IntPtr name, out IntPtr json);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int ezu_connected(IntPtr client, IntPtr token, long now);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int ezu_join(IntPtr client, IntPtr channelId, long now);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int ezu_send(IntPtr client, IntPtr text, IntPtr clientId, long now);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int ezu_receive(IntPtr client, IntPtr frame);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void ezu_tick(IntPtr client, long now);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void ezu_disconnected(IntPtr client);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr ezu_pair_body(IntPtr challenge, IntPtr channelId, IntPtr name);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr ezu_exchange_body(IntPtr code, IntPtr verifier);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr ezu_json_string(IntPtr jsonText, IntPtr key);
    }
}
