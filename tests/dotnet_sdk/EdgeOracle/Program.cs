// Writes, for the assemblies named on the command line, every type-to-type use that their
// metadata and IL hold, as System.Reflection.Metadata reads them: one line "{from} -> {to}" per
// pair of types both defined in those assemblies, sorted, each once. A use inside a type the
// compiler made (a closure, a state machine, <PrivateImplementationDetails>) counts for the
// outermost type around it that the source declares; a type's use of itself is left out.
// Uses are read from base types and interfaces (those of the bases in the same assembly too),
// generic constraints, field, method and property signatures, local variables, every type,
// field and method token of a method body and the type of each of its catch clauses (a field
// counts for its declaring type and, when that type is the compiler's, for the field's own
// type), and custom attributes, those of events among them (their type, and every System.Type
// value of their fixed arguments, boxed or not).
using System;
using System.Collections.Generic;
using System.Collections.Immutable;
using System.IO;
using System.Linq;
using System.Reflection.Emit;
using System.Reflection.Metadata;
using System.Reflection.Metadata.Ecma335;
using System.Reflection.PortableExecutable;

sealed class Names : ISignatureTypeProvider<IEnumerable<string>, object?>,
                     ICustomAttributeTypeProvider<IEnumerable<string>>
{
    readonly MetadataReader reader;
    public Names(MetadataReader reader) { this.reader = reader; }

    public static string Definition(MetadataReader r, TypeDefinitionHandle h)
    {
        TypeDefinition d = r.GetTypeDefinition(h);
        string name = r.GetString(d.Name);
        TypeDefinitionHandle outer = d.GetDeclaringType();
        if (!outer.IsNil) return Definition(r, outer) + "+" + name;
        string ns = r.GetString(d.Namespace);
        return ns.Length == 0 ? name : ns + "." + name;
    }

    public static string Reference(MetadataReader r, TypeReferenceHandle h)
    {
        TypeReference t = r.GetTypeReference(h);
        string name = r.GetString(t.Name);
        if (t.ResolutionScope.Kind == HandleKind.TypeReference)
            return Reference(r, (TypeReferenceHandle)t.ResolutionScope) + "+" + name;
        string ns = r.GetString(t.Namespace);
        return ns.Length == 0 ? name : ns + "." + name;
    }

    static readonly IEnumerable<string> None = Array.Empty<string>();
    public IEnumerable<string> GetPrimitiveType(PrimitiveTypeCode typeCode) => None;
    public IEnumerable<string> GetTypeFromDefinition(MetadataReader r, TypeDefinitionHandle h, byte k) => new[] { Definition(r, h) };
    public IEnumerable<string> GetTypeFromReference(MetadataReader r, TypeReferenceHandle h, byte k) => new[] { Reference(r, h) };
    public IEnumerable<string> GetTypeFromSpecification(MetadataReader r, object? c, TypeSpecificationHandle h, byte k) =>
        r.GetTypeSpecification(h).DecodeSignature(this, c);
    public IEnumerable<string> GetSZArrayType(IEnumerable<string> e) => e;
    public IEnumerable<string> GetArrayType(IEnumerable<string> e, ArrayShape s) => e;
    public IEnumerable<string> GetPointerType(IEnumerable<string> e) => e;
    public IEnumerable<string> GetByReferenceType(IEnumerable<string> e) => e;
    public IEnumerable<string> GetGenericInstantiation(IEnumerable<string> g, ImmutableArray<IEnumerable<string>> a) =>
        g.Concat(a.SelectMany(x => x)).ToList();
    public IEnumerable<string> GetGenericTypeParameter(object? c, int i) => None;
    public IEnumerable<string> GetGenericMethodParameter(object? c, int i) => None;
    public IEnumerable<string> GetFunctionPointerType(MethodSignature<IEnumerable<string>> s) =>
        s.ReturnType.Concat(s.ParameterTypes.SelectMany(x => x)).ToList();
    public IEnumerable<string> GetModifiedType(IEnumerable<string> m, IEnumerable<string> u, bool r) => u;
    public IEnumerable<string> GetPinnedType(IEnumerable<string> e) => e;
    // Attribute values: a System.Type argument is written as its serialized name.
    public IEnumerable<string> GetSystemType() => new[] { "System.Type" };
    public bool IsSystemType(IEnumerable<string> type) => type.FirstOrDefault() == "System.Type";
    public IEnumerable<string> GetTypeFromSerializedName(string name) => new[] { name };
    public PrimitiveTypeCode GetUnderlyingEnumType(IEnumerable<string> type) => PrimitiveTypeCode.Int32;
}

static class Program
{
    static readonly Dictionary<short, OperandType> Operands = typeof(OpCodes).GetFields()
        .Select(f => (OpCode)f.GetValue(null)!).ToDictionary(o => o.Value, o => o.OperandType);

    static int OperandSize(OperandType t, ref BlobReader il) => t switch
    {
        OperandType.InlineNone => 0,
        OperandType.ShortInlineBrTarget or OperandType.ShortInlineI or OperandType.ShortInlineVar => 1,
        OperandType.InlineVar => 2,
        OperandType.InlineI8 or OperandType.InlineR => 8,
        OperandType.InlineSwitch => 4 * il.ReadInt32(),
        _ => 4,
    };

    static readonly Dictionary<string, (MetadataReader, TypeDefinitionHandle)> ByName = new(StringComparer.Ordinal);

    // The definition a TypeDef, TypeRef or generic-instance TypeSpec names, among the assemblies read.
    static bool Resolve(MetadataReader md, EntityHandle h, out MetadataReader owning, out TypeDefinitionHandle definition)
    {
        owning = md;
        definition = default;
        if (h.IsNil) return false;
        switch (h.Kind)
        {
            case HandleKind.TypeDefinition:
                definition = (TypeDefinitionHandle)h;
                return true;
            case HandleKind.TypeReference:
                if (!ByName.TryGetValue(Names.Reference(md, (TypeReferenceHandle)h), out var found)) return false;
                (owning, definition) = found;
                return true;
            case HandleKind.TypeSpecification:
                BlobReader spec = md.GetBlobReader(md.GetTypeSpecification((TypeSpecificationHandle)h).Signature);
                if (spec.ReadSignatureTypeCode() != SignatureTypeCode.GenericTypeInstance) return false;
                spec.ReadCompressedInteger();
                return Resolve(md, spec.ReadTypeHandle(), out owning, out definition);
        }
        return false;
    }

    static IEnumerable<string> TypeNames(MetadataReader md, Names names, EntityHandle h) => h.Kind switch
    {
        HandleKind.TypeDefinition => names.GetTypeFromDefinition(md, (TypeDefinitionHandle)h, 0),
        HandleKind.TypeReference => names.GetTypeFromReference(md, (TypeReferenceHandle)h, 0),
        HandleKind.TypeSpecification => names.GetTypeFromSpecification(md, null, (TypeSpecificationHandle)h, 0),
        _ => Array.Empty<string>(),
    };

    static bool Generated(string simpleName) => simpleName.StartsWith('<') || simpleName.StartsWith('!');

    static int Main(string[] args)
    {
        var pairs = new SortedSet<string>(StringComparer.Ordinal);
        var readers = new List<(PEReader pe, MetadataReader md)>();
        foreach (string path in args)
        {
            var pe = new PEReader(File.OpenRead(path));
            readers.Add((pe, pe.GetMetadataReader()));
        }
        var defined = new HashSet<string>(StringComparer.Ordinal);
        foreach (var (_, md) in readers)
            foreach (TypeDefinitionHandle h in md.TypeDefinitions)
            {
                string name = Names.Definition(md, h);
                defined.Add(name);
                ByName.TryAdd(name, (md, h));
            }
        foreach (var (pe, md) in readers)
        {
            var names = new Names(md);
            foreach (TypeDefinitionHandle h in md.TypeDefinitions)
            {
                // The owner: the outermost type around it when any type of the chain is the compiler's.
                TypeDefinitionHandle owner = h;
                bool generated = false;
                for (TypeDefinitionHandle at = h; !at.IsNil; at = md.GetTypeDefinition(at).GetDeclaringType())
                {
                    if (Generated(md.GetString(md.GetTypeDefinition(at).Name))) generated = true;
                    owner = at;
                }
                if (!generated) owner = h;
                if (Generated(md.GetString(md.GetTypeDefinition(owner).Name)) || md.GetString(md.GetTypeDefinition(owner).Name) == "<Module>") continue;
                string from = Names.Definition(md, owner);
                var to = new List<string>();
                void Add(IEnumerable<string> types) => to.AddRange(types);
                void Token(EntityHandle e, bool inGenerated)
                {
                    switch (e.Kind)
                    {
                        case HandleKind.TypeDefinition: Add(names.GetTypeFromDefinition(md, (TypeDefinitionHandle)e, 0)); break;
                        case HandleKind.TypeReference: Add(names.GetTypeFromReference(md, (TypeReferenceHandle)e, 0)); break;
                        case HandleKind.TypeSpecification: Add(names.GetTypeFromSpecification(md, null, (TypeSpecificationHandle)e, 0)); break;
                        case HandleKind.FieldDefinition:
                        {
                            FieldDefinition f = md.GetFieldDefinition((FieldDefinitionHandle)e);
                            TypeDefinitionHandle declaring = f.GetDeclaringType();
                            Add(names.GetTypeFromDefinition(md, declaring, 0));
                            if (Generated(md.GetString(md.GetTypeDefinition(declaring).Name))) Add(f.DecodeSignature(names, null));
                            break;
                        }
                        case HandleKind.MethodDefinition:
                            Add(names.GetTypeFromDefinition(md, md.GetMethodDefinition((MethodDefinitionHandle)e).GetDeclaringType(), 0));
                            break;
                        case HandleKind.MemberReference:
                        {
                            MemberReference m = md.GetMemberReference((MemberReferenceHandle)e);
                            if (m.Parent.Kind is HandleKind.TypeDefinition or HandleKind.TypeReference or HandleKind.TypeSpecification)
                                Token((EntityHandle)m.Parent, inGenerated);
                            break;
                        }
                        case HandleKind.MethodSpecification:
                        {
                            MethodSpecification s = md.GetMethodSpecification((MethodSpecificationHandle)e);
                            Add(s.DecodeSignature(names, null).SelectMany(x => x));
                            Token(s.Method, inGenerated);
                            break;
                        }
                    }
                }
                void Attributes(CustomAttributeHandleCollection attributes)
                {
                    foreach (CustomAttributeHandle a in attributes)
                    {
                        CustomAttribute c = md.GetCustomAttribute(a);
                        EntityHandle ctor = c.Constructor;
                        Token(ctor, false);
                        try
                        {
                            CustomAttributeValue<IEnumerable<string>> v = c.DecodeValue(names);
                            foreach (var arg in v.FixedArguments) TypeValues(arg);
                        }
                        catch (Exception) { }  // an enum of an assembly not read: no values
                    }
                }
                void TypeValues(CustomAttributeTypedArgument<IEnumerable<string>> arg)
                {
                    // A System.Type value is what GetTypeFromSerializedName made of its name.
                    if (arg.Value is IEnumerable<string> named && names.IsSystemType(arg.Type))
                        to.AddRange(named.Select(n => n.Split(',')[0].Trim()));
                    else if (arg.Value is ImmutableArray<CustomAttributeTypedArgument<IEnumerable<string>>> items)
                        foreach (var item in items) TypeValues(item);
                    else if (arg.Value is CustomAttributeTypedArgument<IEnumerable<string>> boxed) TypeValues(boxed);
                }
                TypeDefinition t = md.GetTypeDefinition(h);
                if (!t.BaseType.IsNil) Token(t.BaseType, false);
                foreach (InterfaceImplementationHandle i in t.GetInterfaceImplementations()) Token(md.GetInterfaceImplementation(i).Interface, false);
                // A type implements what its bases implement, in whichever assembly read.
                EntityHandle up = t.BaseType;
                MetadataReader from_reader = md;
                for (int steps = 0; steps < 64 && !up.IsNil; ++steps)
                {
                    if (!Resolve(from_reader, up, out MetadataReader owning, out TypeDefinitionHandle based)) break;
                    TypeDefinition d = owning.GetTypeDefinition(based);
                    var other = new Names(owning);
                    foreach (InterfaceImplementationHandle i in d.GetInterfaceImplementations())
                        to.AddRange(TypeNames(owning, other, owning.GetInterfaceImplementation(i).Interface));
                    from_reader = owning;
                    up = d.BaseType;
                }
                void Constraints(GenericParameterHandleCollection parameters)
                {
                    foreach (GenericParameterHandle gp in parameters)
                        foreach (GenericParameterConstraintHandle c in md.GetGenericParameter(gp).GetConstraints())
                            Token(md.GetGenericParameterConstraint(c).Type, false);
                }
                Constraints(t.GetGenericParameters());
                Attributes(t.GetCustomAttributes());
                foreach (FieldDefinitionHandle fh in t.GetFields())
                {
                    FieldDefinition f = md.GetFieldDefinition(fh);
                    if (!generated) Add(f.DecodeSignature(names, null));
                    Attributes(f.GetCustomAttributes());
                }
                foreach (PropertyDefinitionHandle ph in t.GetProperties())
                {
                    PropertyDefinition p = md.GetPropertyDefinition(ph);
                    var sig = p.DecodeSignature(names, null);
                    Add(sig.ReturnType); Add(sig.ParameterTypes.SelectMany(x => x));
                    Attributes(p.GetCustomAttributes());
                }
                foreach (EventDefinitionHandle eh in t.GetEvents())
                    Attributes(md.GetEventDefinition(eh).GetCustomAttributes());
                foreach (MethodDefinitionHandle mh in t.GetMethods())
                {
                    MethodDefinition m = md.GetMethodDefinition(mh);
                    var sig = m.DecodeSignature(names, null);
                    Add(sig.ReturnType); Add(sig.ParameterTypes.SelectMany(x => x));
                    Attributes(m.GetCustomAttributes());
                    Constraints(m.GetGenericParameters());
                    foreach (ParameterHandle p in m.GetParameters()) Attributes(md.GetParameter(p).GetCustomAttributes());
                    if (m.RelativeVirtualAddress == 0) continue;
                    MethodBodyBlock body = pe.GetMethodBody(m.RelativeVirtualAddress);
                    if (!body.LocalSignature.IsNil)
                        Add(md.GetStandaloneSignature(body.LocalSignature).DecodeLocalSignature(names, null).SelectMany(x => x));
                    foreach (ExceptionRegion region in body.ExceptionRegions)
                        if (region.Kind == ExceptionRegionKind.Catch) Token(region.CatchType, generated);
                    BlobReader il = body.GetILReader();
                    while (il.RemainingBytes > 0)
                    {
                        short code = il.ReadByte();
                        if (code == 0xFE) code = unchecked((short)(0xFE00 | il.ReadByte()));
                        OperandType kind = Operands[code];
                        if (kind is OperandType.InlineType or OperandType.InlineTok or OperandType.InlineField or OperandType.InlineMethod)
                        {
                            int token = il.ReadInt32();
                            Token(MetadataTokens.EntityHandle(token), generated);
                        }
                        else
                        {
                            int size = OperandSize(kind, ref il);
                            il.Offset += size;
                        }
                    }
                }
                foreach (string target in to)
                    if (target != from && defined.Contains(target) && !target.StartsWith(from + "+<"))
                    {
                        // A target the compiler made counts as its outermost declared type.
                        string shown = target;
                        int cut = target.IndexOf("+<", StringComparison.Ordinal);
                        if (cut >= 0) shown = target.Substring(0, cut);
                        if (target.StartsWith('<') || shown == from) continue;
                        pairs.Add(from + " -> " + shown);
                    }
            }
        }
        foreach (string p in pairs) Console.WriteLine(p);
        return 0;
    }
}
