using System;
using System.Runtime.InteropServices;

namespace Ezu.Chat
{
    /// <summary>
    /// The one function the library calls back, shared by every client in callback mode. It is
    /// static, marked for ahead-of-time compilers (an [UnmanagedCallersOnly] function pointer
    /// where the runtime has them, [MonoPInvokeCallback] for Unity's Mono and IL2CPP), and it never
    /// lets an exception reach the library's frames.
    /// </summary>
    internal static class Trampoline
    {
#if NET5_0_OR_GREATER
        /// <summary>The callback for a client in callback mode; none in queue mode.</summary>
        internal static unsafe IntPtr For(bool callbackMode)
        {
            return callbackMode ? (IntPtr)(delegate* unmanaged[Cdecl]<IntPtr, IntPtr, IntPtr, void>)&OnEvent : IntPtr.Zero;
        }

        [UnmanagedCallersOnly(CallConvs = new[] { typeof(System.Runtime.CompilerServices.CallConvCdecl) })]
#else
        // Held here for the life of the program: the library keeps a pointer to it that the garbage
        // collector cannot see.
        static readonly Native.EventCallback Callback = OnEvent;

        /// <summary>The callback for a client in callback mode; none in queue mode.</summary>
        internal static Native.EventCallback For(bool callbackMode)
        {
            return callbackMode ? Callback : null;
        }

        [MonoPInvokeCallback(typeof(Native.EventCallback))]
#endif
        static void OnEvent(IntPtr userData, IntPtr name, IntPtr json)
        {
            // The handle outlives every call into its native client (ClientHandle.ReleaseHandle);
            // its target is gone only when the client was collected, and then there is no one to tell.
            var client = GCHandle.FromIntPtr(userData).Target as Client;
            if (client != null) client.Deliver(name, json);
        }
    }
}
