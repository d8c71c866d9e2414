// Test tool: rewrites an mcs-built assembly with a portable PDB (beside it or embedded) made
// from its .mdb symbols, or prints the documents and sequence points that Cecil reads back.
//   mono mdb_to_portable_pdb.exe convert IN.dll OUT.dll [embed]
//   mono mdb_to_portable_pdb.exe dump OUT.dll
using System;
using System.Collections.Generic;
using System.Linq;
using Mono.Cecil;
using Mono.Cecil.Cil;
using Mono.CompilerServices.SymbolWriter;

static class MdbToPortablePdb {
  static int Main(string[] args) {
    if (args[0] == "dump") {
      var module = ModuleDefinition.ReadModule(args[1], new ReaderParameters { ReadSymbols = true });
      foreach (var type in module.GetTypes())
        foreach (var method in type.Methods) {
          foreach (var sp in method.DebugInformation.SequencePoints) {
            if (sp.IsHidden) continue;
            Console.WriteLine("{0} {1} {2} {3} {4}", method.MetadataToken.RID, sp.Offset,
                              sp.Document.Url, sp.StartLine, sp.StartColumn);
          }
        }
      return 0;
    }
    var input = ModuleDefinition.ReadModule(args[1], new ReaderParameters { ReadingMode = ReadingMode.Immediate });
    var mdb = MonoSymbolFile.ReadSymbolFile(args[1] + ".mdb");
    var documents = new Dictionary<int, Document>();
    foreach (var type in input.GetTypes())
      foreach (var method in type.Methods) {
        if (!method.HasBody) continue;
        var entry = mdb.GetMethodByToken(method.MetadataToken.ToInt32());
        if (entry == null) continue;
        var instructions = method.Body.Instructions;
        foreach (var line in entry.GetLineNumberTable().LineNumbers) {
          if (line.IsHidden || line.Row <= 0) continue;
          var at = instructions.FirstOrDefault(i => i.Offset == line.Offset);
          if (at == null) continue;
          Document document;
          if (!documents.TryGetValue(line.File, out document)) {
            document = new Document(mdb.GetSourceFile(line.File).FileName);
            document.Language = DocumentLanguage.CSharp;
            documents[line.File] = document;
          }
          int column = line.Column > 0 ? line.Column : 1;
          var point = new SequencePoint(at, document) {
            StartLine = line.Row, StartColumn = column, EndLine = line.Row, EndColumn = column + 1
          };
          if (method.DebugInformation.SequencePoints.All(p => p.Offset != line.Offset))
            method.DebugInformation.SequencePoints.Add(point);
        }
      }
    ISymbolWriterProvider writer = args.Length > 3 && args[3] == "embed"
        ? (ISymbolWriterProvider)new EmbeddedPortablePdbWriterProvider()
        : new PortablePdbWriterProvider();
    input.Write(args[2], new WriterParameters { WriteSymbols = true, SymbolWriterProvider = writer });
    return 0;
  }
}
