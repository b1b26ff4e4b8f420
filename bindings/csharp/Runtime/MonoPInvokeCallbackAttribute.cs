using System;

namespace Ezu.Chat
{
    /// <summary>
    /// Marks a static method that native code calls. Ahead-of-time compilers (IL2CPP, Mono AOT)
    /// recognise the attribute by its name in any namespace and generate the entry point native code
    /// needs; declaring it here spares the package a reference to an engine assembly.
    /// </summary>
    [AttributeUsage(AttributeTargets.Method)]
    internal sealed class MonoPInvokeCallbackAttribute : Attribute
    {
        internal MonoPInvokeCallbackAttribute(Type delegateType)
        {
            DelegateType = delegateType;
        }

        internal Type DelegateType { get; private set; }
    }
}
