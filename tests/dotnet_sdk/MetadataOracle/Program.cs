// Writes, for each assembly named on the command line, what System.Reflection.Metadata reads
// from it, in the line form of metadata_dump.cc: the identity and references, each type
// definition with its fields and methods (rows, flags, names, signatures, parameter and generic
// counts, custom attribute counts), the values of the custom attributes of the assembly, its
// types and its fields, the member references (name, parent, signature), and the PDB documents
// and sequence points. With --time first it reads the same, decoding every signature and
// attribute value, and writes only the totals.
//
// A signature is written in prefix form, a token per node followed by its children: p<code> a
// primitive by its element byte, d<row> r<row> s<row> a TypeDef, TypeRef or TypeSpec (v before
// it for a value type), g<n> a generic instance (the type, then n arguments), sz an array of one
// dimension, a<rank> an array, ptr, ref, !<n> and !!<n> type and method parameters, fn<n>[t][g<m>]
// a function pointer (return type, then n parameters), modreq/modopt <modifier> <type>, pin.
// A method signature is h<has this> g<generic count>|return|parameter|...
using System;
using System.Collections.Generic;
using System.Collections.Immutable;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Reflection.Metadata;
using System.Reflection.Metadata.Ecma335;
using System.Reflection.PortableExecutable;
using System.Text;

sealed class SignatureText : ISignatureTypeProvider<string, object?>
{
    public static readonly SignatureText Instance = new();

    static string Handle(EntityHandle h, byte rawTypeKind)
    {
        string kind = h.Kind switch
        {
            HandleKind.TypeDefinition => "d",
            HandleKind.TypeReference => "r",
            _ => "s",
        };
        return (rawTypeKind == 0x11 ? "v" : "") + kind + MetadataTokens.GetRowNumber(h);
    }

    public string GetPrimitiveType(PrimitiveTypeCode typeCode) => "p" + ((byte)typeCode).ToString("x");
    public string GetTypeFromDefinition(MetadataReader reader, TypeDefinitionHandle handle, byte rawTypeKind) => Handle(handle, rawTypeKind);
    public string GetTypeFromReference(MetadataReader reader, TypeReferenceHandle handle, byte rawTypeKind) => Handle(handle, rawTypeKind);
    public string GetTypeFromSpecification(MetadataReader reader, object? context, TypeSpecificationHandle handle, byte rawTypeKind) => Handle(handle, rawTypeKind);
    public string GetSZArrayType(string elementType) => "sz " + elementType;
    public string GetArrayType(string elementType, ArrayShape shape) => $"a{shape.Rank} {elementType}";
    public string GetPointerType(string elementType) => "ptr " + elementType;
    public string GetByReferenceType(string elementType) => "ref " + elementType;
    public string GetGenericInstantiation(string genericType, ImmutableArray<string> typeArguments) =>
        $"g{typeArguments.Length} {genericType} {string.Join(" ", typeArguments)}";
    public string GetGenericTypeParameter(object? context, int index) => "!" + index;
    public string GetGenericMethodParameter(object? context, int index) => "!!" + index;
    public string GetFunctionPointerType(MethodSignature<string> signature)
    {
        var text = new StringBuilder($"fn{signature.ParameterTypes.Length}");
        if (signature.Header.IsInstance) text.Append('t');
        if (signature.GenericParameterCount > 0) text.Append($"g{signature.GenericParameterCount}");
        text.Append(' ').Append(signature.ReturnType);
        foreach (string p in signature.ParameterTypes) text.Append(' ').Append(p);
        return text.ToString();
    }
    public string GetModifiedType(string modifier, string unmodifiedType, bool isRequired) =>
        $"{(isRequired ? "modreq" : "modopt")} {modifier} {unmodifiedType}";
    public string GetPinnedType(string elementType) => "pin " + elementType;

    public static string Method(MethodSignature<string> s) =>
        $"h{(s.Header.IsInstance ? 1 : 0)} g{s.GenericParameterCount}|{s.ReturnType}" +
        string.Concat(s.ParameterTypes.Select(p => "|" + p));
}

// Attribute argument types by full name; an enum's underlying type from the assembly's own
// definitions or the list of well-known framework enums the reader knows.
sealed class AttributeTypes : ICustomAttributeTypeProvider<string>
{
    static readonly Dictionary<string, PrimitiveTypeCode> WellKnown = new()
    {
        ["System.AttributeTargets"] = PrimitiveTypeCode.Int32,
        ["System.Security.SecurityRuleSet"] = PrimitiveTypeCode.Byte,
        ["System.Runtime.InteropServices.CharSet"] = PrimitiveTypeCode.Int32,
        ["System.Runtime.Versioning.ResourceScope"] = PrimitiveTypeCode.Int32,
        ["System.Runtime.CompilerServices.LoadHint"] = PrimitiveTypeCode.Int32,
        ["System.Diagnostics.DebuggerBrowsableState"] = PrimitiveTypeCode.Int32,
        ["System.Runtime.InteropServices.LayoutKind"] = PrimitiveTypeCode.Int32,
        ["System.ComponentModel.EditorBrowsableState"] = PrimitiveTypeCode.Int32,
        ["System.Security.Permissions.SecurityAction"] = PrimitiveTypeCode.Int32,
        ["System.Runtime.InteropServices.UnmanagedType"] = PrimitiveTypeCode.Int32,
        ["System.Runtime.CompilerServices.MethodCodeType"] = PrimitiveTypeCode.Int32,
        ["System.Runtime.InteropServices.ComInterfaceType"] = PrimitiveTypeCode.Int32,
        ["System.Runtime.InteropServices.CallingConvention"] = PrimitiveTypeCode.Int32,
        ["System.Runtime.CompilerServices.MethodImplOptions"] = PrimitiveTypeCode.Int32,
        ["System.Runtime.InteropServices.ClassInterfaceType"] = PrimitiveTypeCode.Int32,
        ["System.ComponentModel.DesignerSerializationVisibility"] = PrimitiveTypeCode.Int32,
        ["System.Diagnostics.DebuggableAttribute+DebuggingModes"] = PrimitiveTypeCode.Int32,
        ["System.Runtime.CompilerServices.CompilationRelaxations"] = PrimitiveTypeCode.Int32,
        ["System.Diagnostics.CodeAnalysis.DynamicallyAccessedMemberTypes"] = PrimitiveTypeCode.Int32,
    };

    readonly Dictionary<string, PrimitiveTypeCode> enums = new();

    public AttributeTypes(MetadataReader md)
    {
        foreach (TypeDefinitionHandle h in md.TypeDefinitions)
        {
            TypeDefinition t = md.GetTypeDefinition(h);
            if (t.BaseType.IsNil) continue;
            string? baseName = t.BaseType.Kind switch
            {
                HandleKind.TypeReference => FullName(md, (TypeReferenceHandle)t.BaseType),
                HandleKind.TypeDefinition => FullName(md, (TypeDefinitionHandle)t.BaseType),
                _ => null,
            };
            if (baseName != "System.Enum") continue;
            foreach (FieldDefinitionHandle fh in t.GetFields())
            {
                FieldDefinition f = md.GetFieldDefinition(fh);
                if ((f.Attributes & System.Reflection.FieldAttributes.Static) != 0) continue;
                string sig = f.DecodeSignature(SignatureText.Instance, null);
                if (sig.StartsWith("p"))
                {
                    enums[FullName(md, h)] = (PrimitiveTypeCode)byte.Parse(sig.AsSpan(1), NumberStyles.HexNumber);
                }
                break;
            }
        }
    }

    public static string FullName(MetadataReader md, TypeDefinitionHandle h)
    {
        TypeDefinition t = md.GetTypeDefinition(h);
        string name = md.GetString(t.Name);
        TypeDefinitionHandle outer = t.GetDeclaringType();
        return outer.IsNil ? Qualified(md.GetString(t.Namespace), name) : FullName(md, outer) + "+" + name;
    }

    public static string FullName(MetadataReader md, TypeReferenceHandle h)
    {
        TypeReference r = md.GetTypeReference(h);
        string name = md.GetString(r.Name);
        return r.ResolutionScope.Kind == HandleKind.TypeReference
            ? FullName(md, (TypeReferenceHandle)r.ResolutionScope) + "+" + name
            : Qualified(md.GetString(r.Namespace), name);
    }

    static string Qualified(string ns, string name) => ns.Length == 0 ? name : ns + "." + name;

    public string GetPrimitiveType(PrimitiveTypeCode typeCode) => "p" + ((byte)typeCode).ToString("x");
    public string GetSystemType() => "System.Type";
    public string GetSZArrayType(string elementType) => elementType + "[]";
    public string GetTypeFromDefinition(MetadataReader reader, TypeDefinitionHandle handle, byte rawTypeKind) => FullName(reader, handle);
    public string GetTypeFromReference(MetadataReader reader, TypeReferenceHandle handle, byte rawTypeKind) => FullName(reader, handle);
    public string GetTypeFromSerializedName(string name) => name;
    public bool IsSystemType(string type) => type == "System.Type";
    public PrimitiveTypeCode GetUnderlyingEnumType(string type)
    {
        string name = type.Split(',')[0].Trim();
        if (enums.TryGetValue(name, out PrimitiveTypeCode code) || WellKnown.TryGetValue(name, out code)) return code;
        throw new BadImageFormatException("enum of unknown underlying type");
    }
}

static class Program
{
    static string Version(Version v) => $"{v.Major}.{v.Minor}.{Math.Max(v.Build, 0)}.{Math.Max(v.Revision, 0)}";

    static string HandleText(EntityHandle h) =>
        h.IsNil ? "none" : $"{MetadataTokens.GetToken(h) >> 24:x}:{MetadataTokens.GetRowNumber(h)}";

    // The number in full decimal digits, as the reader writes it: the shortest form that reads
    // back the same, without an exponent.
    static string Fixed(string shortest)
    {
        int e = shortest.IndexOfAny(new[] { 'E', 'e' });
        if (e < 0) return shortest;
        bool negative = shortest.StartsWith('-');
        string mantissa = shortest.Substring(negative ? 1 : 0, e - (negative ? 1 : 0));
        int exponent = int.Parse(shortest.AsSpan(e + 1), NumberStyles.AllowLeadingSign, CultureInfo.InvariantCulture);
        int dot = mantissa.IndexOf('.');
        string digits = mantissa.Replace(".", "");
        int point = (dot < 0 ? mantissa.Length : dot) + exponent;
        string text = point <= 0 ? "0." + new string('0', -point) + digits
            : point >= digits.Length ? digits + new string('0', point - digits.Length)
            : digits.Substring(0, point) + "." + digits.Substring(point);
        return (negative ? "-" : "") + text;
    }

    static string Value(object? value)
    {
        switch (value)
        {
            case null: return "null";
            case bool b: return b ? "True" : "False";
            case char c: return char.IsSurrogate(c) ? "" : c.ToString();
            case float f:
                if (float.IsNaN(f)) return "NaN";
                if (float.IsInfinity(f)) return f < 0 ? "-inf" : "inf";
                return Fixed(f.ToString("R", CultureInfo.InvariantCulture));
            case double d:
                if (double.IsNaN(d)) return "NaN";
                if (double.IsInfinity(d)) return d < 0 ? "-inf" : "inf";
                return Fixed(d.ToString("R", CultureInfo.InvariantCulture));
            case ImmutableArray<CustomAttributeTypedArgument<string>> items:
                return items.Length == 0 ? "[]" : "[" + string.Join(", ", items.Select(i => Value(i.Value))) + "]";
            case IFormattable n: return n.ToString(null, CultureInfo.InvariantCulture);
            default: return value.ToString() ?? "null";
        }
    }

    // The attribute's type (the constructor's declaring type) and its decoded value.
    static string Attribute(MetadataReader md, CustomAttributeHandle h, AttributeTypes types)
    {
        CustomAttribute a = md.GetCustomAttribute(h);
        EntityHandle type = a.Constructor.Kind == HandleKind.MethodDefinition
            ? md.GetMethodDefinition((MethodDefinitionHandle)a.Constructor).GetDeclaringType()
            : md.GetMemberReference((MemberReferenceHandle)a.Constructor).Parent;
        string value;
        try
        {
            CustomAttributeValue<string> v = a.DecodeValue(types);
            value = "args=[" + string.Join(", ", v.FixedArguments.Select(x => Value(x.Value))) + "] named=[" +
                    string.Join(", ", v.NamedArguments.Select(x => $"{x.Name}={Value(x.Value)}")) + "]";
        }
        catch (BadImageFormatException)
        {
            value = "undecoded";
        }
        return $"{HandleText(type)} {value}";
    }

    // One assembly: its lines into `stdout`, or (timing) only its counts into `totals`. A method
    // of its own, so that the runtime compiles it like any called method rather than replacing
    // a long-running loop while it runs.
    static int Read(string path, bool time, long[] totals, StreamWriter stdout)
    {
        int failed = 0;
        var text = new StringBuilder();
        text.Append($"file {path}\n");
        try
        {
            using var stream = File.OpenRead(path);
            using var pe = new PEReader(stream);
            MetadataReader md = pe.GetMetadataReader();
            var types = new AttributeTypes(md);
            AssemblyDefinition assembly = md.GetAssemblyDefinition();
            if (!time) text.Append($"assembly {md.GetString(assembly.Name)} {Version(assembly.Version)}\n");
            foreach (CustomAttributeHandle ah in assembly.GetCustomAttributes())
            {
                string value = Attribute(md, ah, types);
                if (!time) text.Append($"attr assembly {value}\n");
            }
            foreach (AssemblyReferenceHandle h in md.AssemblyReferences)
            {
                AssemblyReference r = md.GetAssemblyReference(h);
                if (!time) text.Append($"assemblyref {md.GetString(r.Name)} {Version(r.Version)}\n");
            }
            foreach (TypeDefinitionHandle h in md.TypeDefinitions)
            {
                TypeDefinition t = md.GetTypeDefinition(h);
                int row = MetadataTokens.GetRowNumber(h);
                ++totals[0];
                string tname = md.GetString(t.Name);
                if (!time) text.Append($"type {row} {(uint)t.Attributes:x} {tname} attributes={t.GetCustomAttributes().Count}\n");
                foreach (CustomAttributeHandle ah in t.GetCustomAttributes())
                {
                    string value = Attribute(md, ah, types);
                    if (!time) text.Append($"attr type {row} {value}\n");
                }
                foreach (FieldDefinitionHandle fh in t.GetFields())
                {
                    FieldDefinition f = md.GetFieldDefinition(fh);
                    int frow = MetadataTokens.GetRowNumber(fh);
                    ++totals[1];
                    string sig = f.DecodeSignature(SignatureText.Instance, null);
                    string fname = md.GetString(f.Name);
                    if (!time) text.Append($"field {row} {frow} {(ushort)f.Attributes:x} {fname} attributes={f.GetCustomAttributes().Count} sig={sig}\n");
                    foreach (CustomAttributeHandle ah in f.GetCustomAttributes())
                    {
                        string value = Attribute(md, ah, types);
                        if (!time) text.Append($"attr field {frow} {value}\n");
                    }
                }
                foreach (MethodDefinitionHandle mh in t.GetMethods())
                {
                    MethodDefinition m = md.GetMethodDefinition(mh);
                    int mrow = MetadataTokens.GetRowNumber(mh);
                    ++totals[2];
                    MethodSignature<string> sig = m.DecodeSignature(SignatureText.Instance, null);
                    // The reader keeps the attributes of a method's parameters and return
                    // value with the method's own.
                    int attributes = m.GetCustomAttributes().Count;
                    foreach (ParameterHandle ph in m.GetParameters())
                    {
                        attributes += md.GetParameter(ph).GetCustomAttributes().Count;
                    }
                    string mname = md.GetString(m.Name);
                    if (!time) text.Append($"method {row} {mrow} {(ushort)m.Attributes:x} {mname} parameters={sig.ParameterTypes.Length} generic={sig.GenericParameterCount} attributes={attributes} sig={SignatureText.Method(sig)}\n");
                }
            }
            int index = 0;
            foreach (MemberReferenceHandle h in md.MemberReferences)
            {
                ++index;
                ++totals[3];
                MemberReference r = md.GetMemberReference(h);
                string sig = r.GetKind() == MemberReferenceKind.Method
                    ? SignatureText.Method(r.DecodeMethodSignature(SignatureText.Instance, null))
                    : r.DecodeFieldSignature(SignatureText.Instance, null);
                string rname = md.GetString(r.Name);
                if (!time) text.Append($"memberref {index} {rname} parent={HandleText(r.Parent)} sig={sig}\n");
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
                        string dname = pdb.GetString(pdb.GetDocument(dh).Name);
                        if (!time) text.Append($"document {dname}\n");
                    }
                    foreach (MethodDebugInformationHandle mh in pdb.MethodDebugInformation)
                    {
                        var points = new StringBuilder();
                        foreach (SequencePoint sp in pdb.GetMethodDebugInformation(mh).GetSequencePoints())
                        {
                            if (!sp.IsHidden)
                            {
                                ++totals[4];
                                int doc = MetadataTokens.GetRowNumber(sp.Document);
                                if (!time) points.Append($" {sp.Offset}:{doc}:{sp.StartLine}:{sp.StartColumn}");
                            }
                        }
                        if (points.Length > 0)
                        {
                            int row = MetadataTokens.GetRowNumber(mh);
                            if (!time) text.Append($"points {row}{points}\n");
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
        if (!time)
        {
            stdout.Write(text.ToString());
        }
        return failed;
    }

    static int Main(string[] args)
    {
        bool time = args.Length > 0 && args[0] == "--time";
        long[] totals = new long[5];
        int failed = 0;
        var stdout = new StreamWriter(Console.OpenStandardOutput(), new UTF8Encoding(false));
        foreach (string path in args.Skip(time ? 1 : 0))
        {
            failed |= Read(path, time, totals, stdout);
        }
        if (time)
        {
            stdout.Write($"types {totals[0]} fields {totals[1]} methods {totals[2]} memberrefs {totals[3]} points {totals[4]}\n");
        }
        stdout.Flush();
        return failed;
    }
}
