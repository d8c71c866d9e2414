// A generated C# solution that mcs compiles: project p of n lives in folder "Project{p}" and
// references project p - 1; file i lies in project i % n, the first n files being the projects'
// shared sources. Used by the source-mode benchmark and by the comparison with compiled mode.
#pragma once

#include <string>

namespace aw::dotnet::testing {

// "Project{p}/Project{p}.csproj": an SDK project of net8.0 referencing project p - 1.
std::string generated_project_path(int p);
std::string generated_project_file(int p);

// "Project{p}/Service{i}.cs" for file i of a solution of `projects` projects.
std::string generated_source_path(int i, int projects);

// File i's text: for i < projects the shared source of project i (an interface, a generic
// base class, helpers, an extension class, request and result types); otherwise a generic
// service with a nested enum and an item, naming the item of the same slot in the project before,
// its own project's shared types, framework types and extension methods. `variant` changes one
// constant only.
std::string generated_source(int i, int projects, int variant = 2);

}  // namespace aw::dotnet::testing
