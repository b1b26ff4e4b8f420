using System;
using System.Runtime.InteropServices;

namespace Ezu.Chat
{
    /// <summary>
    /// Owns one native client: a client dropped without Dispose is released by the handle's
    /// finalizer. Calls pass the raw pointer, with no reference count: <see cref="Client"/> keeps
    /// itself, and so the handle, reachable for the length of every call, and defers a release
    /// requested during a call (a handler disposing its client) until the outermost call has returned.
    /// </summary>
    internal sealed class ClientHandle : SafeHandle
    {
        // Callback mode only: how the trampoline finds its client. Weak, so that a client the host
        // dropped stays collectable even when its handler refers back to it.
        GCHandle owner;

        ClientHandle()
            : base(IntPtr.Zero, true)
        {
        }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        /// <summary>A native client in callback mode (with a handler) or queue mode (without).</summary>
        internal static ClientHandle Create(Client client, bool callbackMode)
        {
            var created = new ClientHandle();
            try
            {
                IntPtr userData = IntPtr.Zero;
                if (callbackMode)
                {
                    created.owner = GCHandle.Alloc(client, GCHandleType.Weak);
                    userData = GCHandle.ToIntPtr(created.owner);
                }
                created.SetHandle(Native.ezu_create(Trampoline.For(callbackMode), userData));
            }
            finally
            {
                // Without a native client the handle is never released: its owner goes here.
                if (created.IsInvalid) created.FreeOwner();
            }
            if (created.IsInvalid) throw new OutOfMemoryException("The chat library could not create a client.");
            return created;
        }

        protected override bool ReleaseHandle()
        {
            Native.ezu_destroy(handle);
            // Only once the native client is gone can no callback look for its owner any more.
            FreeOwner();
            return true;
        }

        void FreeOwner()
        {
            if (owner.IsAllocated) owner.Free();
        }
    }
}
