namespace Ezu.Chat.Tests
{
#if XUNIT
    /// <summary>Marks a static method of a test class as a test: an xunit fact under .NET.</summary>
    public sealed class TestAttribute : Xunit.FactAttribute
    {
    }
#else
    /// <summary>Marks a static method of a test class as a test, for the runner under Mono.</summary>
    [System.AttributeUsage(System.AttributeTargets.Method)]
    sealed class TestAttribute : System.Attribute
    {
    }
#endif
}
