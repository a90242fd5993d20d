// Pieces the document builders share: field text with FORMAT="Dec", attribute copies, the page list
// handed to binary-to-XML, and the guard against a type that contains itself.
#ifndef CONFIG_BUILDER_SUPPORT_H
#define CONFIG_BUILDER_SUPPORT_H

#include "config/engineState.h"
#include "config/xsdParser.h"

#include <string>
#include <vector>

namespace pageengine {

inline bool isTrueWord(const std::optional<std::string>& text) {
    return text && (*text == "TRUE" || *text == "true" || *text == "True");
}
inline bool isDecimalWord(const std::optional<std::string>& text) {
    return text && (*text == "Dec" || *text == "dec" || *text == "DEC");
}

// A user element that is a configuration group.
bool isConfigGroupName(std::string_view name);

// Whether a declared text can name an element of a document that a reader takes: an XML name, no longer
// than any name a reader takes. A builder that writes anything else makes a document no step after it
// can read.
bool isReadableElementName(const std::string& name);

// The text a field of the given type (its peppered element name) carries into a peppered document: as
// written, or, with FORMAT="Dec" on one of the number types, the decimal value rewritten in lower-case
// hexadecimal; text of any other type is taken as written whatever its FORMAT. A decimal text that is not
// digits or exceeds 32 bits prints the invalid-content lines for field and page and gives false.
bool fieldTextForPeppered(const std::string& text, bool decimal, std::string_view type, const std::string& field,
                          const std::string& page, std::string& out);

// Prints the refusal of a field whose declaration gives it no data type.
void noDataType(const std::string& field, const std::string& page);

// Prints the refusal of a page whose declaration holds content no builder places (xsdUnplacedContent).
void unplacedContent(const XsdUnplacedContent& content, const std::string& page);
// Prints the refusal of a user page not found among the pages MANUFACTURING declares, whose content holds
// such content (the page may be declared inside it).
void unplacedPage(const XsdUnplacedContent& content, const std::string& page);

// Prints the refusal of a user element that no declaration of its page takes where it stands.
void noPlace(const std::string& element, const std::string& page);

// Prints the refusal of a user element given more often than its page declares places for it.
void moreThanDeclared(const std::string& element, const std::string& page);

// Copies every attribute of one element onto another (values as text, namespaces dropped).
void defSetAllAttributes(const xmlNode* from, xmlNode* to);

// Appends a page record carrying only the name to the page list handed to binary-to-XML.
void recordStaticPage(const std::string& name);

// Named types being expanded on the current path of a build.
class ExpansionGuard {
  public:
    // False, after printing why, when the node is already being expanded.
    bool enter(const xmlNode* holder, const std::string& name);
    void leave() { path_.pop_back(); }

  private:
    std::vector<const xmlNode*> path_;
};

} // namespace pageengine

#endif
