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

    /// <summary>The kind of a logged message.</summary>
    public enum LogType
    {
        /// <summary>An error.</summary>
        Error = 0,
        /// <summary>A failed assertion.</summary>
        Assert = 1,
        /// <summary>A warning.</summary>
        Warning = 2,
        /// <summary>A message.</summary>
        Log = 3,
        /// <summary>An exception.</summary>
        Exception = 4,
    }

    /// <summary>The running application.</summary>
    public static class Application
    {
        /// <summary>Receives every logged message.</summary>
        public delegate void LogCallback(string condition, string stackTrace, LogType type);

        /// <summary>Raised for every logged message.</summary>
        public static event LogCallback logMessageReceived;

        internal static void Logged(string condition, string stackTrace, LogType type)
        {
            var received = logMessageReceived;
            if (received != null) received(condition, stackTrace, type);
        }
    }

    /// <summary>The console.</summary>
    public static class Debug
    {
        /// <summary>Logs an exception: here, on the standard error and to <see cref="Application.logMessageReceived"/>.</summary>
        public static void LogException(Exception exception, Object context)
        {
            Console.Error.WriteLine("LogException: " + exception);
            Application.Logged(exception.GetType().Name + ": " + exception.Message, exception.StackTrace, LogType.Exception);
        }
    }
}
