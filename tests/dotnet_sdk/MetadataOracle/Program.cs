// Writes, for each assembly named on the command line, what System.Reflection.Metadata reads
// from it, in the line form of metadata_dump.cc: the identity and references, each type
// definition with its fields and methods (rows, flags, names, parameter and generic counts,
// custom attribute counts), and the names of the member references.
using System;
using System.IO;
using System.Reflection.Metadata;
using System.Reflection.PortableExecutable;
using System.Text;

static class Program
{
    static string Version(Version v) => $"{v.Major}.{v.Minor}.{Math.Max(v.Build, 0)}.{Math.Max(v.Revision, 0)}";

    static int Main(string[] args)
    {
        int failed = 0;
        var stdout = new StreamWriter(Console.OpenStandardOutput(), new UTF8Encoding(false));
        foreach (string path in args)
        {
            var text = new StringBuilder();
            text.Append($"file {path}\n");
            try
            {
                using var stream = File.OpenRead(path);
                using var pe = new PEReader(stream);
                MetadataReader md = pe.GetMetadataReader();
                AssemblyDefinition assembly = md.GetAssemblyDefinition();
                text.Append($"assembly {md.GetString(assembly.Name)} {Version(assembly.Version)}\n");
                foreach (AssemblyReferenceHandle h in md.AssemblyReferences)
                {
                    AssemblyReference r = md.GetAssemblyReference(h);
                    text.Append($"assemblyref {md.GetString(r.Name)} {Version(r.Version)}\n");
                }
                foreach (TypeDefinitionHandle h in md.TypeDefinitions)
                {
                    TypeDefinition t = md.GetTypeDefinition(h);
                    int row = System.Reflection.Metadata.Ecma335.MetadataTokens.GetRowNumber(h);
                    text.Append($"type {row} {(uint)t.Attributes:x} {md.GetString(t.Name)} attributes={t.GetCustomAttributes().Count}\n");
                    foreach (FieldDefinitionHandle fh in t.GetFields())
                    {
                        FieldDefinition f = md.GetFieldDefinition(fh);
                        int frow = System.Reflection.Metadata.Ecma335.MetadataTokens.GetRowNumber(fh);
                        text.Append($"field {row} {frow} {(ushort)f.Attributes:x} {md.GetString(f.Name)} attributes={f.GetCustomAttributes().Count}\n");
                    }
                    foreach (MethodDefinitionHandle mh in t.GetMethods())
                    {
                        MethodDefinition m = md.GetMethodDefinition(mh);
                        int mrow = System.Reflection.Metadata.Ecma335.MetadataTokens.GetRowNumber(mh);
                        BlobReader sig = md.GetBlobReader(m.Signature);
                        SignatureHeader header = sig.ReadSignatureHeader();
                        int generic = header.IsGeneric ? sig.ReadCompressedInteger() : 0;
                        int parameters = sig.ReadCompressedInteger();
                        // The reader keeps the attributes of a method's parameters and return
                        // value with the method's own.
                        int attributes = m.GetCustomAttributes().Count;
                        foreach (ParameterHandle ph in m.GetParameters())
                        {
                            attributes += md.GetParameter(ph).GetCustomAttributes().Count;
                        }
                        text.Append($"method {row} {mrow} {(ushort)m.Attributes:x} {md.GetString(m.Name)} parameters={parameters} generic={generic} attributes={attributes}\n");
                    }
                }
                int index = 0;
                foreach (MemberReferenceHandle h in md.MemberReferences)
                {
                    ++index;
                    text.Append($"memberref {index} {md.GetString(md.GetMemberReference(h).Name)}\n");
                }
                // The PDB beside the assembly or embedded in it.
                if (pe.TryOpenAssociatedPortablePdb(path, p => File.Exists(p) ? File.OpenRead(p) : null,
                        out MetadataReaderProvider? provider, out string? _) && provider != null)
                {
                    using (provider)
                    {
                        MetadataReader pdb = provider.GetMetadataReader();
                        foreach (DocumentHandle dh in pdb.Documents)
                        {
                            text.Append($"document {pdb.GetString(pdb.GetDocument(dh).Name)}\n");
                        }
                        foreach (MethodDebugInformationHandle mh in pdb.MethodDebugInformation)
                        {
                            var points = new StringBuilder();
                            foreach (SequencePoint sp in pdb.GetMethodDebugInformation(mh).GetSequencePoints())
                            {
                                if (!sp.IsHidden)
                                {
                                    int doc = System.Reflection.Metadata.Ecma335.MetadataTokens.GetRowNumber(sp.Document);
                                    points.Append($" {sp.Offset}:{doc}:{sp.StartLine}:{sp.StartColumn}");
                                }
                            }
                            if (points.Length > 0)
                            {
                                int row = System.Reflection.Metadata.Ecma335.MetadataTokens.GetRowNumber(mh);
                                text.Append($"points {row}{points}\n");
                            }
                        }
                    }
                }
            }
            catch (Exception e) when (e is BadImageFormatException || e is InvalidOperationException || e is IOException)
            {
                text.Append($"error {e.GetType().Name}\n");
                failed = 1;
            }
            stdout.Write(text.ToString());
        }
        stdout.Flush();
        return failed;
    }
}
