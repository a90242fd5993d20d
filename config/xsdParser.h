// The one reader of configuration schemas: the XSD parsed once into a libxml2 schema, its global element
// and type declarations found by name through the schema's tables, and the queries every document builder
// and the stamp resolution make on a declaration node (type, length, OFFSET, fixed or default values).
//
// Declaration nodes lie in the XSD document as libxml2 leaves it after compiling it (blank text and
// comments removed); the queries still look at element children only.
#ifndef CONFIG_XSD_PARSER_H
#define CONFIG_XSD_PARSER_H

#include "config/xmlRaii.h"
#include "core/zelkor.h"

#include <libxml/xmlschemas.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pageengine {

struct XmlSchemaFree {
    void operator()(xmlSchema* schema) const noexcept { xmlSchemaFree(schema); }
};
struct XmlSchemaParserCtxtFree {
    void operator()(xmlSchemaParserCtxt* context) const noexcept { xmlSchemaFreeParserCtxt(context); }
};
struct XmlSchemaValidCtxtFree {
    void operator()(xmlSchemaValidCtxt* context) const noexcept { xmlSchemaFreeValidCtxt(context); }
};
using XmlSchemaPtr = std::unique_ptr<xmlSchema, XmlSchemaFree>;
using XmlSchemaParserCtxtPtr = std::unique_ptr<xmlSchemaParserCtxt, XmlSchemaParserCtxtFree>;
using XmlSchemaValidCtxtPtr = std::unique_ptr<xmlSchemaValidCtxt, XmlSchemaValidCtxtFree>;

// Names of the engine's data types; letter case ignored, null or empty is false.
bool isStandardDataType(const char* name);

class XsdSchema {
  public:
    // Reads the XSD with network access off and compiles it. 0; 41 the file or the schema does not
    // parse; 6 out of memory.
    static ZELKOR_STATUS load(const std::string& path, std::unique_ptr<XsdSchema>& out);

    xmlSchema* compiled() const { return schema_.get(); }
    // Global element declarations in document order.
    const std::vector<xmlNode*>& globalElements() const { return elements_; }
    xmlNode* globalElement(std::string_view name) const;
    // A global simple or complex type's declaration node, or null.
    xmlNode* globalType(std::string_view name) const;
    // The declaration of a page: an element declared below MANUFACTURING, else a global element.
    const xmlNode* pageDeclaration(const std::string& name) const;
    // The first element declared below MANUFACTURING with that name, or null (indexed once).
    const xmlNode* declarationBelowRoot(const std::string& name) const;

  private:
    XmlDocPtr document_;
    XmlSchemaParserCtxtPtr parser_;
    XmlSchemaPtr schema_;
    std::vector<xmlNode*> elements_;
    mutable std::optional<std::unordered_map<std::string, const xmlNode*>> pages_;
};

// The XSD of one conversion, compiled at most once and handed to every step that reads it. The schema
// name is looked up as a builder looks it up (as given, else under ZELKOR_SUPPORT_FILES).
class ConversionSchema {
  public:
    explicit ConversionSchema(std::string name) : name_(std::move(name)) {}
    ConversionSchema(const ConversionSchema&) = delete;
    ConversionSchema& operator=(const ConversionSchema&) = delete;

    // The compiled schema, or null with the status of the one attempt: 52, 53, 58 from the lookup, 41 the
    // file or the schema does not parse, 6 out of memory, 5 no name.
    const XsdSchema* get(ZELKOR_STATUS& status);
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    bool tried_ = false;
    ZELKOR_STATUS status_ = 0;
    std::unique_ptr<XsdSchema> schema_;
};

// Element children of a node, for walking XSD and user documents alike.
xmlNode* firstElementChild(const xmlNode* node);
xmlNode* nextElementSibling(const xmlNode* node);
// An XSD node of this local name (xs:element, xs:sequence, ...).
bool isXsd(const xmlNode* node, const char* localName);
// The first child of an XSD node that holds its content: the annotations a declaration, type, content,
// extension or restriction may begin with are passed over, and in a restriction so are the local simple
// type and the facets it lists before its attribute declarations. Documentation and value constraints
// change no byte.
xmlNode* firstContentChild(const xmlNode* node);

// The value of a node's first attribute of that name, letters compared without regard to case and
// whatever its namespace.
std::optional<std::string> xmlPropIgnoringCase(const xmlNode* node, const char* name);

// The name an element declaration declares: its own, or for a reference the referenced global
// declaration's (the local part of a prefixed name).
std::optional<std::string> xsdDeclaredName(const xmlNode* declaration);
// The declaration an element declaration stands for: for a reference the global declaration it names
// (null when there is none), else the declaration itself.
const xmlNode* xsdReferencedDeclaration(const XsdSchema& schema, const xmlNode* declaration);

// The "fixed" value of a declaration, else its "default".
std::optional<std::string> defGetAttribValue(const xmlNode* declaration);
// The value of one attribute of a declaration when that attribute is its "fixed" or "default".
std::optional<std::string> getAttribValue(const xmlAttr* attribute);
// The text of a declaration's attribute of that name when it is shorter than 512 characters.
std::optional<std::string> defGetAttributeValueFromSchemaNode(const xmlNode* node, const char* name);

// The first xs:attribute among a node's children, or null.
const xmlNode* defGetSchemaAttributeNode(const xmlNode* node);

struct XsdAttribute {
    std::string name;
    std::string value; // fixed or default
};
// The xs:attribute declarations with a name and a fixed or default value that an element declaration
// (or a type's declaration node) carries, through complexType, simpleContent, extension and restriction.
std::vector<XsdAttribute> xsdAttributes(const xmlNode* declaration);
// One of them by name, letter case ignored.
std::optional<std::string> xsdAttributeValue(const xmlNode* declaration, std::string_view name);

// A declaration's own "type" attribute, else the first attribute so named in any letter case and any
// namespace (z:Type), when it names a type of the schema (not a built-in xs: type, not empty, shorter
// than 512 characters).
std::optional<std::string> defGetTypeFromSchema(const xmlNode* declaration);
// The base of the extension or restriction under a declaration's complexType (simple or complex
// content), when it names a type of the schema.
std::optional<std::string> defGetTypeFromSimpleContent(const xmlNode* declaration);
// A declaration's type name: defGetTypeFromSchema, else defGetTypeFromSimpleContent, else the value of
// its "type" attribute declaration (letter case ignored).
std::optional<std::string> defGetTypeFromNode(const xmlNode* declaration);
// The base of the restriction of a named simple type, or of the anonymous simple type an element
// declaration holds, when it names a type of the schema.
std::optional<std::string> xsdSimpleTypeBase(const xmlNode* node);

// Most named types a field's type is followed through to its data type.
inline constexpr std::size_t XSD_MAX_TYPE_CHAIN = 16;

// The data type of a field's declaration, and how the search for it ended.
struct XsdDataType {
    enum class Outcome {
        Found,   // name is a data type (standardDataTypes)
        None,    // the declaration leads to no data type
        Cycle,   // a named type on the way derives from itself
        TooLong, // more than XSD_MAX_TYPE_CHAIN named types on the way
    };
    Outcome outcome = Outcome::None;
    std::string name;
};
// The type a declaration names (defGetTypeFromNode, else the base of its anonymous simple type) when it
// is a data type; when it names a global type, that type's data type, followed from type to type; when
// that leads to none, the data type of the declaration's own TYPE attribute declaration.
XsdDataType xsdFieldDataType(const XsdSchema& schema, const xmlNode* declaration);

// The OFFSET text a declaration fixes through its attribute declarations.
std::optional<std::string> defGetElementOffsetFromNode(const xmlNode* declaration);

// A global type's declaration node by its name, or null.
const xmlNode* defFindNodeFromSchema(const XsdSchema& schema, std::string_view typeName);

// The element declarations one level below a declaration, in order: through its complexType (or, for a
// declaration typed by a named complex type, that type), sequences and choices.
std::vector<xmlNode*> xsdChildElements(const XsdSchema& schema, const xmlNode* declaration);
// The first of them, or null.
const xmlNode* defGetSchemaElementsForNode(const XsdSchema& schema, const xmlNode* declaration);
// The first of node and the declarations after it in its content model (its following siblings, read
// through nested sequence, choice and all groups) whose local name is kind and whose declared name
// (xsdDeclaredName: a reference by the name it refers to) is name, both compared without regard to case;
// null when there is none.
const xmlNode* defGetNamedNodeFromSchema(const xmlNode* node, std::string_view name, std::string_view kind);
// The element declaration of that name among those one level below a declaration (letter case ignored);
// for a reference, the global declaration it names.
const xmlNode* defGetChildNode(const XsdSchema& schema, const xmlNode* declaration, std::string_view name);

// Whether the element of that name declared one level below holder (as defGetChildNode finds it) may be
// given any number of times where it stands: its maxOccurs is "unbounded", or a choice around it repeats.
// A default document gives such an element one place, which takes every element of its name.
bool xsdRepeatsWithoutBound(const XsdSchema& schema, const xmlNode* holder, std::string_view name);

// The declaration that holds a declaration's children: the named complex type it refers to, else itself.
const xmlNode* xsdContentHolder(const XsdSchema& schema, const xmlNode* declaration);

// Content of a page that no builder places in the page's layout, and what it is.
struct XsdUnplacedContent {
    enum class Kind {
        None,           // every declaration of the page has its place
        Group,          // a reference to a model group (xs:group); name is the group's
        All,            // an xs:all
        ComplexContent, // an xs:complexContent (a type derived from a complex type)
    };
    Kind kind = Kind::None;
    std::string name;
};
// The first such content met in a page's declaration: its type, the sequences and choices in it, and the
// content of every element declared there (its own type or the named one, a reference followed), each
// type looked at once. The walk keeps its own stack, so that types nested deeper than the stack would
// take are read as well.
XsdUnplacedContent xsdUnplacedContent(const XsdSchema& schema, const xmlNode* declaration);

// maxOccurs as an element count: absent or "unbounded" 1, else the decimal value; nothing when invalid.
std::optional<uint64_t> xsdOccurrences(const xmlNode* declaration);

// Most elements one declaration may repeat into: more than a page can hold is refused.
inline constexpr uint64_t XSD_MAX_OCCURRENCES = 65531;
// Most elements one document build makes: repetitions nested in repetitions are refused before they are
// built instead of exhausting memory.
inline constexpr uint64_t XSD_MAX_ELEMENTS = 1024 * 1024;

// Support-file lookup of a schema: ZELKOR_SUPPORT_FILES joined with the name. 0 and the path; 52 the
// variable is not set; 58 the path would not fit in 512 bytes; 53 it cannot be opened for reading.
ZELKOR_STATUS fetchFileFromEnvironmantVariable(const char* name, std::string& path);

// The schema file a builder reads: the name as given when it can be opened, else the support-file path.
ZELKOR_STATUS resolveSchemaPath(const char* name, std::string& path);

// Creates (and closes) an output file, printing "Unable to open file :%s\n" when it cannot; 0 or 1.
ZELKOR_STATUS createOutputFile(const char* name);

// Levels of element nesting a saved document may have (the root is level 1): libxml2 reads no deeper.
inline constexpr std::size_t MAX_DOCUMENT_DEPTH = 256;
std::size_t elementDepth(const xmlDoc* document);

// Saves a document; 0, 40 when its elements nest deeper than MAX_DOCUMENT_DEPTH (printed), or 41 when
// libxml2 reports a failure.
ZELKOR_STATUS saveDocument(xmlDoc* document, const char* name);

// The root MANUFACTURING with the schema-instance namespace and xsi:noNamespaceSchemaLocation.
xmlNode* createManufacturingRoot(xmlDoc* document, const std::string& schemaName);

} // namespace pageengine

#endif
