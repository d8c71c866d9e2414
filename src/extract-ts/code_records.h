// The per-file code records that the walks of this component fill and the name resolution reads:
// imported names, export entries, name references, pending dependencies and pending calls.
// The file record that holds them, and its writers, belong to the code layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/shared_text.h"

namespace aw::ts {

// What an import binds: one exported name, the namespace object, or the module value itself.
// The names of imports and exports are shared texts: every module of a tree holds its exports
// until the names across modules are resolved, and most are the names of its own declarations.
struct ImportedNamed {
  model::SharedString name;
  friend bool operator==(const ImportedNamed&, const ImportedNamed&) = default;
};
struct ImportedNamespace {
  friend bool operator==(const ImportedNamespace&, const ImportedNamespace&) = default;
};
struct ImportedModule {
  friend bool operator==(const ImportedModule&, const ImportedModule&) = default;
};
using ImportedName = std::variant<ImportedNamed, ImportedNamespace, ImportedModule>;

// One export of a module.
struct ExportLocal {
  model::SharedString exported;
  model::SharedString local;
  friend bool operator==(const ExportLocal&, const ExportLocal&) = default;
};
struct ExportFrom {
  model::SharedString exported;
  model::SharedString specifier;
  ImportedName imported;
  friend bool operator==(const ExportFrom&, const ExportFrom&) = default;
};
struct ExportAll {
  model::SharedString specifier;
  friend bool operator==(const ExportAll&, const ExportAll&) = default;
};
using ExportEntry = std::variant<ExportLocal, ExportFrom, ExportAll>;

// What a written name denotes: a local declaration, an imported binding (with the member names
// written after it), or nothing the file binds.
struct TargetLocal {
  std::string name;
  friend bool operator==(const TargetLocal&, const TargetLocal&) = default;
};
struct TargetImported {
  std::string specifier;
  ImportedName imported;
  std::vector<std::string> rest;
  friend bool operator==(const TargetImported&, const TargetImported&) = default;
};
struct TargetUnbound {
  friend bool operator==(const TargetUnbound&, const TargetUnbound&) = default;
};
using NameTarget = std::variant<TargetLocal, TargetImported, TargetUnbound>;

// A name as written, with what it denotes and its line.
struct NameReference {
  NameTarget target;
  std::string text;
  std::uint32_t line = 0;
  friend bool operator==(const NameReference&, const NameReference&) = default;
};

// An element dependency awaiting resolution of its target.
struct PendingDependency {
  NameReference target;
  std::string kind;
  std::optional<std::string> member;
  friend bool operator==(const PendingDependency&, const PendingDependency&) = default;
};

// The receiver of a call: the current class, or a value of a declared type.
struct ReceiverThis {
  std::string class_name;
  friend bool operator==(const ReceiverThis&, const ReceiverThis&) = default;
};
struct ReceiverTyped {
  NameReference type;
  friend bool operator==(const ReceiverTyped&, const ReceiverTyped&) = default;
};
using CallReceiver = std::variant<ReceiverThis, ReceiverTyped>;

// A call awaiting resolution: from where, on which receiver, at which offset, which method.
struct PendingCall {
  std::optional<std::string> from;
  CallReceiver receiver;
  std::uint32_t offset = 0;
  std::string method;
  friend bool operator==(const PendingCall&, const PendingCall&) = default;
};

}  // namespace aw::ts
