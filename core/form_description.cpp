/*
 * Turns a parsed form description (a TDescObject tree) into live components under a root, and
 * writes a root's components back out as description text. TFormReader checks the root's class and
 * creates each child through the class registry with the root as owner. It sets each property
 * according to the kind its TPropInfo declares and defers component references as fixups until
 * every component exists and is named. It then calls Loaded, and on any exception a rollback frees
 * what it created. Names that are not published properties go through DefineProperties to
 * TReaderFiler. TFormWriter walks the same tree and writes "object ... end" blocks, leaving out
 * values equal to the ancestor's or the default; TWriterFiler hands defined binary data back to it
 * as hex.
 */
#include "core/form_description.h"

#include <typeinfo>
#include <vector>

#include "core/classregistry.h"
#include "core/exceptions.h"
#include "core/filer.h"
#include "core/formparser.h"
#include "core/properties.h"
#include "core/scope.h"

namespace orn {

namespace {

std::string LinePrefix(int Line) {
  return "Line " + std::to_string(Line) + ": ";
}

[[noreturn]] void PropertyError(int Line, const std::string& Message) {
  throw EPropertyError(LinePrefix(Line) + Message);
}

[[noreturn]] void InvalidValue(const TDescProperty& P, const std::string& Expected) {
  PropertyError(P.Value.Line,
                "Invalid value for property " + P.Name + " (" + Expected + " expected)");
}

// Always returns at least one part: "Font.Size" gives {"Font", "Size"}, a name without a dot gives
// itself, and "a..b" gives an empty middle part.
std::vector<std::string> SplitDotted(const std::string& Name) {
  std::vector<std::string> Parts;
  size_t Start = 0;
  while (true) {
    const size_t Dot = Name.find('.', Start);
    // When Dot is npos, Dot - Start is huge and substr takes the rest of the string.
    Parts.push_back(Name.substr(Start, Dot - Start));
    if (Dot == std::string::npos) break;
    Start = Dot + 1;
  }
  return Parts;
}

// Index of the first name equal under SameText, or -1. Enumeration ordinals and set bit positions
// come from this index.
int IndexOfName(const std::vector<std::string>& Names, const std::string& Name) {
  for (size_t I = 0; I < Names.size(); ++I)
    if (SameText(Names[I], Name)) return static_cast<int>(I);
  return -1;
}

// The reader's side of DefineProperties: hands the stored bytes to the one defined property
// whose name is being read.
class TReaderFiler : public TFiler {
 public:
  // FProp is held by reference, so the filer must not outlive the description. ReadProperty keeps
  // it local.
  TReaderFiler(const std::string& Name, const TDescProperty& Prop) : FName(Name), FProp(Prop) {}

  void DefineBinaryProperty(const std::string& Name, TStreamProc ReadData, TStreamProc,
                            bool) override {
    // Only the first definition with a matching name is used. FFound lets ReadProperty tell
    // "defined" apart from "does not exist".
    if (FFound || !SameText(Name, FName)) return;
    FFound = true;
    if (FProp.Value.Kind != TDescValueKind::dvBinary) InvalidValue(FProp, "binary data");
    TMemoryStream Data;
    const auto& Bytes = FProp.Value.Bytes;
    if (!Bytes.empty()) Data.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    Data.SetPosition(0);
    // With no ReadData the property still counts as found and its bytes are dropped.
    if (ReadData) ReadData(Data);
  }

  bool Found() const { return FFound; }

 private:
  std::string FName;
  const TDescProperty& FProp;
  bool FFound = false;
};

// Reads one description into an existing root. FCreated and FFixups live only for a single Read
// call.
class TFormReader {
 public:
  explicit TFormReader(TComponent* Root) : FRoot(Root) {}

  void Read(const TDescObject& Desc) {
    // The top-level object must name the root's own class, so a description for another form is
    // refused before anything changes.
    if (!SameText(Desc.ClassName, FRoot->ClassName()))
      throw EClassNotFound(LinePrefix(Desc.Line) + "Class " + Desc.ClassName +
                           " does not match the root's class " + FRoot->ClassName());
    // A read that fails takes back every component it created and leaves the root as neither
    // loading nor reading.
    TRollback Undo([this] {
      DestroyCreated();
      FRoot->SetState(TComponentStateItem::csReading, false);
      FRoot->SetState(TComponentStateItem::csLoading, false);
    });
    // Both flags are set on the root and on each created child. Reading is cleared before any
    // Loaded call, and loading is cleared in CallLoaded after that component's Loaded.
    FRoot->SetState(TComponentStateItem::csLoading, true);
    FRoot->SetState(TComponentStateItem::csReading, true);
    if (!Desc.Name.empty()) NameComponent(FRoot, Desc);
    ReadProperties(*FRoot, Desc);
    // Top-level children get the root as their parent component; deeper ones get the object they
    // are nested in.
    for (const auto& Child : Desc.Children) ReadChild(*Child, FRoot);
    // Component references are resolved only after all children are created and named, so a
    // reference to a component described later still resolves.
    ResolveFixups();
    FRoot->SetState(TComponentStateItem::csReading, false);
    // All reading flags are cleared before the first Loaded, so each Loaded runs with every
    // component's properties already set.
    for (TComponent* C : FCreated) C->SetState(TComponentStateItem::csReading, false);
    CallLoaded(FRoot);
    for (TComponent* C : FCreated) CallLoaded(C);
    // Reaching Commit marks the read as successful; only a failed read runs the undo action above.
    Undo.Commit();
  }

 private:
  // A component reference met while reading: the object and property to set, the name to look up,
  // and the line for errors.
  struct TFixup {
    TPersistent* Instance;
    const TPropInfo* Prop;
    std::string Name;
    int Line;
  };

  static void CallLoaded(TComponent* C) {
    C->Loaded();
    C->SetState(TComponentStateItem::csLoading, false);
  }

  // Linear scan of the root's components. The pointer is only compared and never dereferenced, so
  // a component already freed by another is recognised as gone.
  bool OwnedByRoot(TComponent* C) const {
    for (int I = 0; I < FRoot->ComponentCount(); ++I)
      if (FRoot->Components(I) == C) return true;
    return false;
  }

  // Last created first, so a component that frees the ones nested in it (a menu its items)
  // finds them gone already; each is checked first in case another one took it along.
  void DestroyCreated() {
    while (!FCreated.empty()) {
      TComponent* C = FCreated.back();
      FCreated.pop_back();
      if (OwnedByRoot(C)) delete C;
    }
  }

  // Rethrows a naming failure (for example a clash or a bad name) with the description line in
  // front.
  void NameComponent(TComponent* C, const TDescObject& Desc) {
    try {
      C->SetName(Desc.Name);
    } catch (const EComponentError& E) {
      throw EComponentError(LinePrefix(Desc.Line) + E.Message());
    }
  }

  void ReadChild(const TDescObject& Desc, TComponent* Parent) {
    TPersistentClass Class = GetClass(Desc.ClassName);
    if (Class == nullptr)
      throw EClassNotFound(LinePrefix(Desc.Line) + "Class " + Desc.ClassName + " not found");
    if (!Class->IsComponent())
      throw EClassNotFound(LinePrefix(Desc.Line) + "Class " + Desc.ClassName +
                           " is not a component class");
    // A component that ends up with an owner other than the root is deleted here, because it is
    // not yet in FCreated and the rollback would miss it.
    TComponent* C = Class->CreateComponent(FRoot);
    if (C == nullptr)
      throw EComponentError(LinePrefix(Desc.Line) + "Class " + Desc.ClassName + " created nothing");
    if (C->Owner() != FRoot) {
      delete C;
      throw EComponentError(LinePrefix(Desc.Line) + "Class " + Desc.ClassName +
                            " did not take the root as its owner");
    }
    // Recorded before naming and property reading, so a failure in either still frees it.
    FCreated.push_back(C);
    C->SetState(TComponentStateItem::csLoading, true);
    C->SetState(TComponentStateItem::csReading, true);
    if (!Desc.Name.empty()) NameComponent(C, Desc);
    // The parent is set before properties so that property setters see the component in place.
    C->SetParentComponent(Parent);
    ReadProperties(*C, Desc);
    for (const auto& Child : Desc.Children) ReadChild(*Child, C);
  }

  void ReadProperties(TPersistent& Obj, const TDescObject& Desc) {
    for (const TDescProperty& P : Desc.Properties) ReadProperty(Obj, P);
  }

  [[noreturn]] static void NoSuchProperty(const TDescProperty& P) {
    PropertyError(P.Line, "Property " + P.Name + " does not exist");
  }

  // Walks a dotted name through class-typed sub-objects. For "Font.Style", Font must be a pkClass
  // property with a non-nil object, and Style is then set on that object. A final part that is not
  // a published property is offered to DefineProperties.
  void ReadProperty(TPersistent& Obj, const TDescProperty& P) {
    const std::vector<std::string> Parts = SplitDotted(P.Name);
    TPersistent* Target = &Obj;
    for (size_t I = 0; I + 1 < Parts.size(); ++I) {
      const TPropInfo* Info = GetPropInfo(*Target, Parts[I]);
      if (Info == nullptr || Info->Kind != TPropKind::pkClass) NoSuchProperty(P);
      Target = Info->GetObject(*Target);
      if (Target == nullptr)
        PropertyError(P.Line, "Property " + P.Name + " cannot be set: " + Parts[I] + " is nil");
    }
    const TPropInfo* Info = GetPropInfo(*Target, Parts.back());
    if (Info != nullptr) {
      SetValue(*Target, *Info, P);
      return;
    }
    TReaderFiler Filer(Parts.back(), P);
    Target->DefineProperties(Filer);
    if (!Filer.Found()) NoSuchProperty(P);
  }

  // Each property kind accepts only certain value kinds. Anything else raises EPropertyError
  // through InvalidValue or PropertyError, which never return.
  void SetValue(TPersistent& Obj, const TPropInfo& Info, const TDescProperty& P) {
    const TDescValue& V = P.Value;
    switch (Info.Kind) {
      case TPropKind::pkInteger: {
        int64_t X = 0;
        // An integer may be a number or one of the property's IntIdents names. The range check
        // below applies to both.
        if (V.Kind == TDescValueKind::dvInteger) {
          X = V.Int;
        } else if (V.Kind == TDescValueKind::dvIdent) {
          bool Found = false;
          for (const auto& [Name, Value] : Info.IntIdents)
            if (SameText(Name, V.Text)) {
              X = Value;
              Found = true;
              break;
            }
          if (!Found) InvalidValue(P, "Integer");
        } else {
          InvalidValue(P, "Integer");
        }
        if (X < Info.MinValue || X > Info.MaxValue)
          PropertyError(V.Line,
                        "Value " + std::to_string(X) + " out of range for property " + P.Name);
        Info.SetOrd(Obj, X);
        return;
      }
      case TPropKind::pkBoolean:
        if (V.Kind == TDescValueKind::dvIdent && SameText(V.Text, "True"))
          Info.SetOrd(Obj, 1);
        else if (V.Kind == TDescValueKind::dvIdent && SameText(V.Text, "False"))
          Info.SetOrd(Obj, 0);
        else
          InvalidValue(P, "True or False");
        return;
      case TPropKind::pkString:
        if (V.Kind != TDescValueKind::dvString) InvalidValue(P, "String");
        Info.SetStr(Obj, V.Text);
        return;
      case TPropKind::pkEnumeration: {
        // The ordinal is the name's index in ValueNames. With names {alLeft, alRight}, "alRight"
        // sets 1.
        const int Ord =
            V.Kind == TDescValueKind::dvIdent ? IndexOfName(Info.ValueNames, V.Text) : -1;
        if (Ord < 0) InvalidValue(P, "One of " + JoinNames(Info.ValueNames));
        Info.SetOrd(Obj, Ord);
        return;
      }
      case TPropKind::pkSet: {
        if (V.Kind != TDescValueKind::dvSet) InvalidValue(P, "Set");
        uint64_t Mask = 0;
        // Each element sets the bit at its ordinal, so with names a, b, c, d the set [b, d] stores
        // 0b1010 = 10. A repeated element sets the same bit and an empty set stores 0.
        for (const std::string& Item : V.Items) {
          const int Ord = IndexOfName(Info.ValueNames, Item);
          if (Ord < 0)
            PropertyError(V.Line, "Invalid set element " + Item + " for property " + P.Name);
          Mask |= uint64_t{1} << Ord;
        }
        Info.SetOrd(Obj, static_cast<int64_t>(Mask));
        return;
      }
      case TPropKind::pkClass:
        // A class-typed property can only be filled through dotted sub-property names.
        // InvalidValue does not return, so there is no fall-through.
        InvalidValue(P, "Sub-property");
      case TPropKind::pkComponent:
        if (V.Kind != TDescValueKind::dvIdent) InvalidValue(P, "Component name");
        // nil is applied at once, while other names wait for ResolveFixups because the component
        // may not exist yet.
        if (SameText(V.Text, "nil"))
          Info.SetComponent(Obj, nullptr);
        else
          FFixups.push_back({&Obj, &Info, V.Text, V.Line});
        return;
      case TPropKind::pkEvent: {
        if (V.Kind != TDescValueKind::dvIdent) InvalidValue(P, "Method name");
        if (SameText(V.Text, "nil")) {
          Info.ClearEvent(Obj);
          return;
        }
        // Event handlers must be methods found on the root. BindEvent returning false means the
        // method's type does not fit the event.
        const std::any* Method = FRoot->FindMethod(V.Text);
        if (Method == nullptr)
          PropertyError(V.Line,
                        "Method " + V.Text + " of " + FRoot->ClassName() + " does not exist");
        if (!Info.BindEvent(Obj, V.Text, *Method))
          PropertyError(V.Line, "Method " + V.Text + " does not match the type of event " + P.Name);
        return;
      }
    }
  }

  // Builds the "One of a, b, c" list for enumeration errors.
  static std::string JoinNames(const std::vector<std::string>& Names) {
    std::string S;
    for (const std::string& N : Names) S += (S.empty() ? "" : ", ") + N;
    return S;
  }

  void ResolveFixups() {
    for (const TFixup& F : FFixups) {
      TComponent* C = nullptr;
      // The root's own name is checked first, and an empty root name never matches. Every other
      // name is looked up among the root's components.
      if (!FRoot->Name().empty() && SameText(F.Name, FRoot->Name()))
        C = FRoot;
      else
        C = FRoot->FindComponent(F.Name);
      if (C == nullptr) PropertyError(F.Line, "Component " + F.Name + " not found");
      // The found component's class must be one the property accepts, otherwise the read fails
      // with both names in the message.
      if (!F.Prop->AcceptsComponent(C))
        PropertyError(F.Line, "Component " + F.Name + " (" + C->ClassName() +
                                  ") does not fit property " + F.Prop->Name);
      F.Prop->SetComponent(*F.Instance, C);
    }
  }

  TComponent* FRoot;
  // Creation order with parents before children. DestroyCreated relies on this by freeing from the
  // back.
  std::vector<TComponent*> FCreated;
  std::vector<TFixup> FFixups;
};

// ---- Writing ----

bool IsValidUtf8(const std::string& S) {
  // Accepts well-formed UTF-8 only. Truncated sequences, stray continuation bytes, overlong forms
  // (C0 80 decodes to 0 with Len 2), surrogates D800 to DFFF and codes above 10FFFF all return
  // false.
  size_t I = 0;
  while (I < S.size()) {
    const auto C = static_cast<unsigned char>(S[I]);
    size_t Len = 0;
    uint32_t Code = 0;
    if (C < 0x80) {
      ++I;
      continue;
    } else if ((C & 0xE0) == 0xC0) {
      Len = 2;
      Code = C & 0x1F;
    } else if ((C & 0xF0) == 0xE0) {
      Len = 3;
      Code = C & 0x0F;
    } else if ((C & 0xF8) == 0xF0) {
      Len = 4;
      Code = C & 0x07;
    } else {
      return false;
    }
    if (I + Len > S.size()) return false;
    for (size_t K = 1; K < Len; ++K) {
      const auto D = static_cast<unsigned char>(S[I + K]);
      if ((D & 0xC0) != 0x80) return false;
      Code = (Code << 6) | (D & 0x3F);
    }
    if ((Len == 2 && Code < 0x80) || (Len == 3 && Code < 0x800) || (Len == 4 && Code < 0x10000) ||
        Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
      return false;
    I += Len;
  }
  return true;
}

// One piece of a string: quoted runs of printable text, #nnn for the other bytes (and for
// bytes above 127 unless the whole string is UTF-8 text, which stays readable).
std::string QuotePiece(const std::string& S, bool RawHigh) {
  // Quoted runs double the apostrophe, and other bytes become #nnn in decimal. "it's" gives
  // 'it''s', "a\tb" gives 'a'#9'b', and "" gives ''. When RawHigh is false, every byte of 128 or
  // more is written as #nnn.
  std::string R;
  bool InQuote = false;
  for (unsigned char C : S) {
    const bool Printable = (C >= 32 && C < 127) || (C >= 128 && RawHigh);
    if (Printable) {
      if (!InQuote) R += '\'';
      InQuote = true;
      if (C == '\'') R += '\'';
      R += static_cast<char>(C);
    } else {
      if (InQuote) R += '\'';
      InQuote = false;
      R += '#' + std::to_string(C);
    }
  }
  if (InQuote) R += '\'';
  if (R.empty()) R = "''";
  return R;
}

// Longer strings are split into 64-byte pieces, binary data is written 32 bytes (64 hex digits)
// per line, and pkClass recursion is capped at 16 levels.
constexpr size_t StringLineBytes = 64;
constexpr size_t BinaryLineDigits = 64;
constexpr int MaxSubObjectDepth = 16;

class TFormWriter;

// Writes defined binary properties through the form writer, under the dotted prefix and indent of
// the object being written.
class TWriterFiler : public TFiler {
 public:
  TWriterFiler(TFormWriter& Writer, TPersistent* Ancestor, std::string Prefix, int Indent)
      : FWriter(Writer), FPrefix(std::move(Prefix)), FIndent(Indent) {
    // FAncestor is not declared in this class, so it is inherited and set in the body rather than
    // in the initialiser list.
    FAncestor = Ancestor;
  }
  void DefineBinaryProperty(const std::string& Name, TStreamProc, TStreamProc WriteData,
                            bool HasData) override;

 private:
  TFormWriter& FWriter;
  std::string FPrefix;
  int FIndent;
};

class TFormWriter {
 public:
  TFormWriter(TComponent* Root, TComponent* AncestorRoot) : FRoot(Root), FAncRoot(AncestorRoot) {}

  // FOut is moved out, so each writer yields its text once.
  std::string Write() {
    WriteComponent(FRoot, FAncRoot, 0, 0);
    return std::move(FOut);
  }

  // Writes "Name = {", then lines of hex indented two more spaces, with the closing brace ending
  // the last line. Three bytes 01 AB FF give "Data = {", "  01ABFF}". No bytes give "Data = {}".
  void WriteBinary(const std::string& Name, const std::vector<uint8_t>& Bytes, int Indent) {
    static const char Hex[] = "0123456789ABCDEF";
    Line(Indent, Name + " = {");
    if (Bytes.empty()) {
      FOut += "}\n";
      return;
    }
    FOut += '\n';
    const size_t PerLine = BinaryLineDigits / 2;
    for (size_t I = 0; I < Bytes.size(); I += PerLine) {
      std::string L;
      for (size_t K = I; K < Bytes.size() && K < I + PerLine; ++K) {
        L += Hex[Bytes[K] >> 4];
        L += Hex[Bytes[K] & 15];
      }
      Line(Indent + 2, L);
      FOut += I + PerLine >= Bytes.size() ? "}\n" : "\n";
    }
  }

 private:
  // Writes indentation and text but no newline; callers add it.
  void Line(int Indent, const std::string& Text) {
    FOut.append(static_cast<size_t>(Indent), ' ');
    FOut += Text;
  }

  // Each child is compared with the ancestor root's component of the same name. Unnamed children,
  // or any child when there is no ancestor, are written in full.
  void WriteComponent(TComponent* C, TComponent* Anc, int Indent, int Depth) {
    if (Depth > MaxDescNesting)
      throw EWriteError("Components nested too deeply to write (" + C->ClassName() + ")");
    // A header such as "object Button1: TButton", or just the class when the component has no
    // name.
    Line(Indent, "object " + (C->Name().empty() ? "" : C->Name() + ": ") + C->ClassName());
    FOut += '\n';
    WriteProperties(*C, Anc, "", Indent + 2, 0);
    C->GetChildren(
        [&](TComponent* Child) {
          TComponent* ChildAnc = FAncRoot != nullptr && !Child->Name().empty()
                                     ? FAncRoot->FindComponent(Child->Name())
                                     : nullptr;
          WriteComponent(Child, ChildAnc, Indent + 2, Depth + 1);
        },
        FRoot);
    Line(Indent, "end\n");
  }

  // Booleans give True or False, enumerations give the name at the ordinal (with an error outside
  // ValueNames), and sets give their set bits' names: 5 with names a, b, c gives [a, c]. Integers
  // use the first IntIdents name with an equal value, and otherwise decimal.
  std::string OrdText(const TPropInfo& Info, int64_t V) {
    switch (Info.Kind) {
      case TPropKind::pkBoolean:
        return V != 0 ? "True" : "False";
      case TPropKind::pkEnumeration:
        if (V < 0 || V >= static_cast<int64_t>(Info.ValueNames.size()))
          throw EPropertyError("Value " + std::to_string(V) + " of property " + Info.Name +
                               " has no name");
        return Info.ValueNames[static_cast<size_t>(V)];
      case TPropKind::pkSet: {
        std::string S;
        for (size_t I = 0; I < Info.ValueNames.size(); ++I)
          if ((static_cast<uint64_t>(V) >> I) & 1u)
            S += (S.empty() ? "" : ", ") + Info.ValueNames[I];
        return "[" + S + "]";
      }
      default:
        for (const auto& [Name, Value] : Info.IntIdents)
          if (Value == V) return Name;
        return std::to_string(V);
    }
  }

  // Strings longer than 64 bytes become quoted pieces joined by " +" with the next piece on a new
  // line, indented two more spaces.
  std::string StringText(const std::string& S, int Indent) {
    const bool RawHigh = IsValidUtf8(S);
    if (S.size() <= StringLineBytes) return QuotePiece(S, RawHigh);
    std::string R;
    size_t I = 0;
    while (I < S.size()) {
      size_t End = std::min(S.size(), I + StringLineBytes);
      // Keep a UTF-8 character on one line.
      if (RawHigh)
        while (End < S.size() && End > I + 1 && (static_cast<unsigned char>(S[End]) & 0xC0) == 0x80)
          --End;
      if (!R.empty()) {
        R += " +\n";
        R.append(static_cast<size_t>(Indent + 2), ' ');
      }
      R += QuotePiece(S.substr(I, End - I), RawHigh);
      I = End;
    }
    return R;
  }

  // The name under which a referenced component can be written, or "" when it cannot.
  std::string ReferenceName(TComponent* C) const {
    if (C == nullptr || C->Name().empty()) return "";
    if (C == FRoot || C->Owner() == FRoot) return C->Name();
    return "";
  }

  // Skips properties whose Stored function says no. It compares each value with the ancestor's
  // same-named property when there is one, and otherwise with the declared default. Sub-objects
  // are written flat as "Font.Size = 10" at the same indent, and defined properties come last.
  void WriteProperties(TPersistent& Obj, TPersistent* Anc, const std::string& Prefix, int Indent,
                       int Depth) {
    if (Depth > MaxSubObjectDepth)
      throw EWriteError("Sub-objects nested too deeply to write (" + Prefix + ")");
    for (const TPropInfo& Info : GetPropList(Obj)) {
      if (Info.Stored && !Info.Stored(Obj)) continue;
      const TPropInfo* AncInfo = Anc != nullptr ? GetPropInfo(*Anc, Info.Name) : nullptr;
      // An ancestor property of a different kind is ignored, as if there were no ancestor.
      if (AncInfo != nullptr && AncInfo->Kind != Info.Kind) AncInfo = nullptr;
      const std::string Name = Prefix + Info.Name;
      switch (Info.Kind) {
        case TPropKind::pkInteger:
        case TPropKind::pkBoolean:
        case TPropKind::pkEnumeration:
        case TPropKind::pkSet: {
          // Without an ancestor, a value equal to its declared default is skipped. With no default
          // only an empty set is skipped, so integers, booleans and enumerations are written.
          const int64_t V = Info.GetOrd(Obj);
          if (AncInfo != nullptr) {
            if (AncInfo->GetOrd(*Anc) == V) continue;
          } else if (Info.HasDefault ? V == Info.OrdDefault
                                     : (Info.Kind == TPropKind::pkSet && V == 0)) {
            continue;
          }
          Line(Indent, Name + " = " + OrdText(Info, V) + "\n");
          break;
        }
        case TPropKind::pkString: {
          // Without an ancestor or a default, only the empty string is skipped.
          const std::string V = Info.GetStr(Obj);
          if (AncInfo != nullptr) {
            if (AncInfo->GetStr(*Anc) == V) continue;
          } else if (Info.HasDefault ? V == Info.StrDefault : V.empty()) {
            continue;
          }
          Line(Indent, Name + " = " + StringText(V, Indent) + "\n");
          break;
        }
        case TPropKind::pkClass: {
          TPersistent* Sub = Info.GetObject(Obj);
          if (Sub == nullptr) continue;
          TPersistent* AncSub = AncInfo != nullptr ? AncInfo->GetObject(*Anc) : nullptr;
          WriteProperties(*Sub, AncSub, Name + ".", Indent, Depth + 1);
          break;
        }
        case TPropKind::pkComponent: {
          const std::string Ref = ReferenceName(Info.GetComponent(Obj));
          // A reference that cannot be named is not written at all.
          if (Ref.empty()) continue;
          if (AncInfo != nullptr) {
            TComponent* A = AncInfo->GetComponent(*Anc);
            if (A != nullptr && SameText(A->Name(), Ref)) continue;
          }
          Line(Indent, Name + " = " + Ref + "\n");
          break;
        }
        case TPropKind::pkEvent: {
          const std::string Method = Info.EventMethodName(Obj);
          if (Method.empty()) continue;
          if (AncInfo != nullptr && SameText(AncInfo->EventMethodName(*Anc), Method)) continue;
          Line(Indent, Name + " = " + Method + "\n");
          break;
        }
      }
    }
    // Uses the same prefix and ancestor, so a sub-object's defined binary property is written as
    // "Sub.Name = {...}".
    TWriterFiler Filer(*this, Anc, Prefix, Indent);
    Obj.DefineProperties(Filer);
  }

  TComponent* FRoot;
  TComponent* FAncRoot;
  std::string FOut;
};

void TWriterFiler::DefineBinaryProperty(const std::string& Name, TStreamProc, TStreamProc WriteData,
                                        bool HasData) {
  // Nothing is written when the component reports no data or gives no writer.
  if (!HasData || !WriteData) return;
  TMemoryStream Data;
  WriteData(Data);
  FWriter.WriteBinary(FPrefix + Name, Data.Bytes(), FIndent);
}

// Reads from the current position to the end, and returns an empty string when already at or past
// the end.
std::string ReadAll(TStream& Stream) {
  const int64_t Size = Stream.Size() - Stream.Position();
  std::string Text;
  if (Size <= 0) return Text;
  Text.resize(static_cast<size_t>(Size));
  Stream.ReadBuffer(Text.data(), Size);
  return Text;
}

}  // namespace

void ReadFormDescription(const std::string& Text, TComponent* Root) {
  if (Root == nullptr) throw EComponentError("No root component to read into");
  // The whole text is parsed before the root is touched, so a syntax error leaves the root
  // unchanged.
  const std::unique_ptr<TDescObject> Desc = ParseFormDescription(Text);
  TFormReader(Root).Read(*Desc);
}

void ReadFormDescription(TStream& Stream, TComponent* Root) {
  ReadFormDescription(ReadAll(Stream), Root);
}

TComponent* CreateFromFormDescription(const std::string& Text, TComponent* Owner) {
  const std::unique_ptr<TDescObject> Desc = ParseFormDescription(Text);
  TPersistentClass Class = GetClass(Desc->ClassName);
  if (Class == nullptr)
    throw EClassNotFound(LinePrefix(Desc->Line) + "Class " + Desc->ClassName + " not found");
  if (!Class->IsComponent())
    throw EClassNotFound(LinePrefix(Desc->Line) + "Class " + Desc->ClassName +
                         " is not a component class");
  // The unique_ptr frees the new root if Read throws, and ownership is released to the caller only
  // after a successful read.
  std::unique_ptr<TComponent> Root(Class->CreateComponent(Owner));
  if (Root == nullptr)
    throw EComponentError(LinePrefix(Desc->Line) + "Class " + Desc->ClassName + " created nothing");
  TFormReader(Root.get()).Read(*Desc);
  return Root.release();
}

std::unique_ptr<TComponent> CreateFromFormDescription(const std::string& Text) {
  return std::unique_ptr<TComponent>(CreateFromFormDescription(Text, nullptr));
}

std::string WriteFormDescription(TComponent* Root, TComponent* Ancestor) {
  if (Root == nullptr) throw EComponentError("No root component to write");
  return TFormWriter(Root, Ancestor).Write();
}

void WriteFormDescription(TStream& Stream, TComponent* Root, TComponent* Ancestor) {
  const std::string Text = WriteFormDescription(Root, Ancestor);
  // Writes the text's bytes with no terminator.
  Stream.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

}  // namespace orn
