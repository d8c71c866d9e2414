/*
 * Builds C# source and project files as text from index numbers alone, so equal arguments give
 * equal bytes. The files with i below the project count declare the shared types that the later
 * files of their project use. Each later file is a service that also names the item of file i - 1
 * when its project has a predecessor. That works only because the project file references project
 * p - 1, so the two rules must change together.
 */
#include "extract-dotnet/testing/generated_solution.h"

namespace aw::dotnet::testing {

namespace {

// Used by both kinds of file: Run3 in a service needs Request3 and Result3 from the shared source,
// so one count must drive both loops.
constexpr int kMethods = 12;

std::string shared_source(int p) {
  std::string base = "ServiceBase" + std::to_string(p);
  std::string s =
      "using System;\nusing System.Collections.Generic;\nusing System.Threading.Tasks;\n";
  s += "\nnamespace Project" + std::to_string(p) + ".Shared\n{\n";
  s += "    public interface IService { }\n";
  s += "    public abstract class " + base + "<T> { protected " + base + "() { } }\n";
  s += "    public static class Helper\n    {\n";
  s += "        public static T Convert<T>(object o) where T : new() { return new T(); }\n    }\n";
  s += "    public static class Logger { public static void Warn(string text) { } }\n";
  s += "    public static class Extensions\n    {\n";
  s += "        public static T Twice<T>(this T x) { return x; }\n";
  // The body creates an R, which C# allows only with the new() constraint.
  s += "        public static Task<R> Process<I, R>(this List<I> items, Func<int, int> f, Type t, "
       "Enum state) where R : new()\n        {\n";
  s += "            return Task.FromResult(new R());\n        }\n    }\n";
  for (int m = 0; m < kMethods; ++m) {
    std::string ms = std::to_string(m);
    s +=
        "    public class Request" + ms + " { public List<object> Values = new List<object>(); }\n";
    s += "    public class Result" + ms + " { }\n";
  }
  s += "}\n";
  return s;
}

}  // namespace

std::string generated_project_path(int p) {
  std::string ps = std::to_string(p);
  return "Project" + ps + "/Project" + ps + ".csproj";
}

std::string generated_project_file(int p) {
  std::string reference;
  // Project 0 has no predecessor, so its ItemGroup stays empty and the chain of references ends
  // there.
  if (p > 0) {
    std::string before = std::to_string(p - 1);
    reference =
        "<ProjectReference Include=\"..\\Project" + before + "\\Project" + before + ".csproj\" />";
  }
  return "<Project Sdk=\"Microsoft.NET.Sdk\"><PropertyGroup><TargetFramework>net8.0"
         "</TargetFramework></PropertyGroup><ItemGroup>" +
         reference + "</ItemGroup></Project>";
}

// With 3 projects, file 7 becomes "Project1/Service7.cs". `projects` must not be 0, since it is
// the divisor.
std::string generated_source_path(int i, int projects) {
  return "Project" + std::to_string(i % projects) + "/Service" + std::to_string(i) + ".cs";
}

std::string generated_source(int i, int projects, int variant) {
  int p = i % projects;
  if (i < projects) {
    return shared_source(p);
  }
  std::string n = std::to_string(i);
  std::string ps = std::to_string(p);
  std::string s =
      "using System;\nusing System.Collections.Generic;\nusing System.Linq;\n"
      "using System.Threading.Tasks;\nusing Project" +
      ps + ".Shared;\n";
  // The file of the same slot in the project before (a generated one, since i >= projects).
  bool previous = p > 0;
  // With 3 projects, file 7 lies in project 1 and can name Item6 of project 0. File 6 lies in
  // project 0 and names nothing, because file 5 belongs to project 2.
  if (previous) {
    s += "using Project" + std::to_string(p - 1) + ".Feature" + std::to_string(i - 1) + ";\n";
  }
  s += "\nnamespace Project" + ps + ".Feature" + n + "\n{\n";
  s += "    [Serializable]\n    public class Service" + n + "<T> : ServiceBase" + ps +
       "<T>, IService where T : class\n    {\n";
  s += "        private readonly Dictionary<string, List<Item" + n +
       ">> items = new Dictionary<string, List<Item" + n + ">>();\n";
  if (previous) {
    s += "        private Item" + std::to_string(i - 1) + " previous;\n";
  }
  // `variant` reaches the text only here, and the lambda in the Run methods reads Other, so the
  // constant is in use.
  s += "        public const int Limit = " + n + ", Other = " + std::to_string(variant) + ";\n";
  s += "        public int Count { get { return items.Count; } }\n";
  for (int m = 0; m < kMethods; ++m) {
    std::string ms = std::to_string(m);
    s += "        public async Task<Result" + ms + "> Run" + ms + "(Request" + ms +
         " request, int retries = 3)\n        {\n";
    s += "            var list = new List<Item" + n + ">();\n";
    s += "            foreach (var x in request.Values) { list.Add(Helper.Convert<Item" + n +
         ">(x)); }\n";
    s += "            if (list.Count > Limit) { Logger.Warn($\"too many {list.Count}\"); }\n";
    s += "            Func<int, int> f = y => y * retries + Other;\n";
    // Twice infers its type, while Process is given both type arguments explicitly.
    s += "            return await list.Twice().Process<Item" + n + ", Result" + ms +
         ">(f, typeof(T), State.Idle);\n";
    s += "        }\n";
  }
  s += "        public enum State { Idle, Running, Done }\n    }\n\n";
  // The public constructor without parameters lets Item meet the new() constraint of
  // Helper.Convert.
  s += "    public class Item" + n + " { public Item" + n + "() { } public int Value; }\n}\n";
  return s;
}

}  // namespace aw::dotnet::testing
