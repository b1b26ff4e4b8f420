using System;

// A stand-in for the part of UnityEngine.dll that the package's component uses, with Unity's
// signatures, so that the component compiles, and runs under mono, outside Unity.
namespace UnityEngine
{
    /// <summary>The base of every object Unity can reference.</summary>
    public class Object
    {
    }

    /// <summary>The base of everything attached to a game object.</summary>
    public class Component : Object
    {
    }

    /// <summary>A component that can be enabled.</summary>
    public class Behaviour : Component
    {
    }

    /// <summary>The base of script components, whose messages (Start, Update...) Unity calls by name.</summary>
    public class MonoBehaviour : Behaviour
    {
    }

    /// <summary>Serializes a private field.</summary>
    [AttributeUsage(AttributeTargets.Field, Inherited = true, AllowMultiple = false)]
    public sealed class SerializeField : Attribute
    {
    }

    /// <summary>Places a component in the Component menu.</summary>
    [AttributeUsage(AttributeTargets.Class, Inherited = false, AllowMultiple = false)]
    public sealed class AddComponentMenu : Attribute
    {
        /// <summary>The menu entry, folders separated by slashes.</summary>
        public AddComponentMenu(string menuName)
        {
            componentMenu = menuName;
        }

        /// <summary>The menu entry.</summary>
        public string componentMenu { get; private set; }
    }

    /// <summary>The console.</summary>
    public static class Debug
    {
        /// <summary>Logs an exception; here, on the standard error.</summary>
        public static void LogException(Exception exception, Object context)
        {
            Console.Error.WriteLine("LogException: " + exception);
        }
    }
}
