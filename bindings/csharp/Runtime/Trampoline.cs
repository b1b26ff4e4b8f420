using System;
using System.Runtime.InteropServices;

namespace Ezu.Chat
{
    /// <summary>
    /// The one function the library calls back, shared by every client in callback mode. It is
    /// static and marked for ahead-of-time compilers, and it never lets an exception reach the
    /// library's frames.
    /// </summary>
    internal static class Trampoline
    {
        // Held here for the life of the program: the library keeps a pointer to it that the garbage
        // collector cannot see.
        internal static readonly Native.EventCallback Callback = OnEvent;

        [MonoPInvokeCallback(typeof(Native.EventCallback))]
        static void OnEvent(IntPtr userData, IntPtr name, IntPtr json)
        {
            // The handle outlives every call into its native client (ClientHandle.ReleaseHandle);
            // its target is gone only when the client was collected, and then there is no one to tell.
            var client = GCHandle.FromIntPtr(userData).Target as Client;
            if (client != null) client.Deliver(name, json);
        }
    }
}
