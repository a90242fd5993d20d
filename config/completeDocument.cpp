// The complete document: each user page in the user's order, holding every field of its default page in
// the schema's order, with the user's value where the user gave one and the default everywhere else.
// Repeated fields are matched by INDEX, and elements without one by their order; PAGE elements are carried
// over after the user pages. A user element the merge cannot place is refused, never left out.
#include "config/builderSupport.h"
#include "config/engineState.h"
#include "config/xmlBuilders.h"
#include "config/xsdParser.h"

#include <new>
#include <unordered_map>
#include <unordered_set>

namespace pageengine {

namespace {

using ByName = std::unordered_map<std::string, std::vector<const xmlNode*>>;

ByName elementChildrenByName(const xmlNode* parent) {
    ByName byName;
    for (const xmlNode* child = firstElementChild(parent); child != nullptr; child = nextElementSibling(child))
        byName[charStr(child->name)].push_back(child);
    return byName;
}

bool isBlankText(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The complete root: the schema location, product and version the default document was built with.
xmlNode* comCreateRootInCompleteXml(xmlDoc* complete, const xmlNode* defaultRoot) {
    xmlNode* root =
        createManufacturingRoot(complete, xmlProp(defaultRoot, "noNamespaceSchemaLocation").value_or(""));
    if (root == nullptr)
        return nullptr;
    xmlSetProp(root, xmlStr("Product"), xmlStr(xmlProp(defaultRoot, "Product").value_or("Quenza").c_str()));
    xmlSetProp(root, xmlStr("SchemaVersion"), xmlStr(xmlProp(defaultRoot, "SchemaVersion").value_or("03").c_str()));
    return root;
}

// A whole copy of a node into the complete document; a leaf left empty takes the fallback's text.
xmlNode* comCopy(const xmlNode* node, xmlDoc* complete, const xmlNode* fallback) {
    xmlNode* copy = xmlDocCopyNode(const_cast<xmlNode*>(node), complete, 1);
    if (copy == nullptr)
        return nullptr;
    if (fallback != nullptr && !hasElementChild(copy))
        comCompareAndSetContent(fallback, copy);
    return copy;
}

std::optional<long> indexOf(const xmlNode* node) {
    std::optional<std::string> text = xmlProp(node, "INDEX");
    if (!text || text->empty() || text->size() > 9 || text->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stol(*text);
}

// The user's elements of one repeated field paired with the default's entries: an element with an INDEX
// takes the entry of that INDEX; the elements without one take the entries in their order (the first
// entry 0, the second entry 1, ...).
struct Entries {
    std::unordered_map<long, const xmlNode*> byIndex;
    long highest = -1; // the highest INDEX taken
};

// The merge of one user page into the complete document. A user element that no default field of its
// name takes, an INDEX the default does not hold, more elements than entries, or two for one entry is
// refused (printed with the element and the page), never left out of the complete document.
class PageMerge {
  public:
    PageMerge(xmlDoc* complete, std::string page) : complete_(complete), page_(std::move(page)) {}

    // The fields of one level (a page, or a container below it) merged into parent in the default's
    // order. 0, 40 (printed) or 1 when a copy cannot be made.
    ZELKOR_STATUS mergeLevel(const xmlNode* defaultParent, const xmlNode* userParent, xmlNode* parent,
                             bool inContainer);

  private:
    xmlNode* comCompareNodes(const xmlNode* defaultNode, const xmlNode* userNode);
    bool pairEntries(const std::string& name, const std::vector<const xmlNode*>& entries,
                     const std::vector<const xmlNode*>& matches, Entries& out);

    xmlDoc* complete_;
    std::string page_;
    ZELKOR_STATUS refused_ = STATUS_OK; // set when a refusal was printed below a merge that returned null
};

bool PageMerge::pairEntries(const std::string& name, const std::vector<const xmlNode*>& entries,
                            const std::vector<const xmlNode*>& matches, Entries& out) {
    std::unordered_set<long> declared;
    for (const xmlNode* entry : entries)
        if (std::optional<long> index = indexOf(entry))
            declared.insert(*index);
    long position = 0;
    for (const xmlNode* match : matches) {
        long at = 0;
        if (std::optional<std::string> text = xmlProp(match, "INDEX")) {
            std::optional<long> index = indexOf(match);
            if (!index || declared.count(*index) == 0) {
                userMessage("\nERROR : Element \"%s\" of INDEX \"%s\" has no place in page \"%s\".\n", name.c_str(),
                            text->c_str(), page_.c_str());
                return false;
            }
            at = *index;
        } else if (declared.count(at = position++) == 0) {
            moreThanDeclared(name, page_);
            return false;
        }
        if (!out.byIndex.emplace(at, match).second) {
            userMessage("\nERROR : Element \"%s\" of INDEX \"%ld\" is given more than once in page \"%s\".\n",
                        name.c_str(), at, page_.c_str());
            return false;
        }
        out.highest = std::max(out.highest, at);
    }
    return true;
}

// An entry of a repeated field the user left out keeps its default inside a container; directly in a
// page only below the highest INDEX the user gave.
ZELKOR_STATUS PageMerge::mergeLevel(const xmlNode* defaultParent, const xmlNode* userParent, xmlNode* parent,
                                    bool inContainer) {
    const ByName fields = elementChildrenByName(defaultParent);
    const ByName given = elementChildrenByName(userParent);
    for (const xmlNode* user = firstElementChild(userParent); user != nullptr; user = nextElementSibling(user)) {
        if (fields.count(charStr(user->name)) == 0) {
            noPlace(charStr(user->name), page_);
            return STATUS_INVALID_XML;
        }
    }
    // A copy that cannot be made, or a refusal printed below.
    auto append = [&](xmlNode* node) -> ZELKOR_STATUS {
        if (node == nullptr)
            return refused_ != STATUS_OK ? refused_ : STATUS_FAILURE;
        xmlAddChild(parent, node);
        return STATUS_OK;
    };
    static const std::vector<const xmlNode*> none;
    std::unordered_map<std::string, Entries> paired;
    for (const xmlNode* field = firstElementChild(defaultParent); field != nullptr; field = nextElementSibling(field)) {
        const std::string name = charStr(field->name);
        auto found = given.find(name);
        const std::vector<const xmlNode*>& matches = found != given.end() ? found->second : none;
        ZELKOR_STATUS status = STATUS_OK;
        if (matches.empty()) {
            status = append(comCopy(field, complete_, nullptr));
        } else if (!xmlHasProp(field, xmlStr("INDEX"))) {
            for (const xmlNode* match : matches)
                if ((status = append(comCompareNodes(field, match))) != STATUS_OK)
                    break;
        } else {
            auto [entries, first] = paired.try_emplace(name);
            if (first && !pairEntries(name, fields.at(name), matches, entries->second))
                return STATUS_INVALID_XML;
            const std::optional<long> index = indexOf(field);
            auto chosen = index ? entries->second.byIndex.find(*index) : entries->second.byIndex.end();
            if (chosen != entries->second.byIndex.end())
                status = append(comCompareNodes(field, chosen->second));
            else if (index && (inContainer || *index < entries->second.highest))
                status = append(comCopy(field, complete_, nullptr));
        }
        if (status != STATUS_OK)
            return status;
    }
    return STATUS_OK;
}

xmlNode* PageMerge::comCompareNodes(const xmlNode* defaultNode, const xmlNode* userNode) {
    if (!hasElementChild(defaultNode) || !hasElementChild(userNode)) {
        // A user container whose default holds no fields: none of its elements has a place.
        if (const xmlNode* inside = firstElementChild(userNode); inside != nullptr) {
            noPlace(charStr(inside->name), page_);
            refused_ = STATUS_INVALID_XML;
            return nullptr;
        }
        return comCopy(userNode, complete_, defaultNode);
    }
    xmlNode* merged = xmlNewDocNode(complete_, nullptr, defaultNode->name, nullptr);
    if (merged == nullptr)
        return nullptr;
    defSetAllAttributes(userNode, merged);
    if (ZELKOR_STATUS status = mergeLevel(defaultNode, userNode, merged, true); status != STATUS_OK) {
        refused_ = status == STATUS_INVALID_XML ? status : refused_;
        xmlFreeNode(merged);
        return nullptr;
    }
    return merged;
}

// Content of a user page's declaration that no default document places: the default page lacks those
// fields, and the user's values in them would be dropped. Looked up once per page type.
class UnplacedPages {
  public:
    explicit UnplacedPages(const XsdSchema* schema) : schema_(schema) {}
    // False, after printing why, when the page's declaration holds such content.
    bool accepts(const std::string& page) {
        if (schema_ == nullptr)
            return true;
        const xmlNode* type = xsdContentHolder(*schema_, schema_->pageDeclaration(page));
        auto [known, added] = byType_.try_emplace(type);
        if (added)
            known->second = xsdUnplacedContent(*schema_, type);
        if (known->second.kind == XsdUnplacedContent::Kind::None)
            return true;
        unplacedContent(known->second, page);
        return false;
    }

  private:
    const XsdSchema* schema_;
    std::unordered_map<const xmlNode*, XsdUnplacedContent> byType_;
};

ZELKOR_STATUS comMordifyCompleteXml(xmlDoc* userDocument, xmlDoc* defaultDocument, xmlNode* root,
                                    xmlDoc* complete, const XsdSchema* schema) {
    xmlNode* userRoot = xmlDocGetRootElement(userDocument);
    if (!nameIs(userRoot, "MANUFACTURING"))
        return STATUS_FAILURE;
    std::unordered_map<std::string, const xmlNode*> defaults;
    for (const xmlNode* page = firstElementChild(xmlDocGetRootElement(defaultDocument)); page != nullptr;
         page = nextElementSibling(page))
        defaults.emplace(charStr(page->name), page);
    UnplacedPages unplaced(schema);

    for (const xmlNode* page = firstElementChild(userRoot); page != nullptr; page = nextElementSibling(page)) {
        if (nameIs(page, "PAGE"))
            continue;
        const char* name = charStr(page->name);
        auto found = defaults.find(name);
        if (found == defaults.end()) {
            userMessage("Invalid Xml File.\nPage %s not found in XSD file.\n", name);
            return STATUS_INVALID_XML;
        }
        const xmlNode* defaultPage = found->second;
        std::optional<std::string> defaultUnit = xmlProp(defaultPage, "UNIT");
        std::optional<std::string> userUnit = xmlProp(page, "UNIT");
        if (!defaultUnit && userUnit) {
            userMessage("Invalid Xml File.\nUnit flag present in xml but not in xsd for page %s.\n", name);
            return STATUS_INVALID_XML;
        }
        if (!unplaced.accepts(name))
            return STATUS_INVALID_XML;
        xmlNode* merged = xmlNewDocNode(complete, nullptr, page->name, nullptr);
        if (merged == nullptr)
            return STATUS_NO_MEMORY;
        xmlAddChild(root, merged);
        if (std::optional<std::string> id = xmlProp(page, "ID"))
            xmlSetProp(merged, xmlStr("ID"), xmlStr(id->c_str()));
        if (userUnit ? isTrueWord(userUnit) : isTrueWord(defaultUnit))
            xmlSetProp(merged, xmlStr("UNIT"), xmlStr("TRUE"));
        PageMerge pageMerge(complete, name);
        if (ZELKOR_STATUS status = pageMerge.mergeLevel(defaultPage, page, merged, false); status != STATUS_OK)
            return status;
    }
    for (const xmlNode* page = firstElementChild(userRoot); page != nullptr; page = nextElementSibling(page)) {
        if (!nameIs(page, "PAGE"))
            continue;
        xmlNode* copy = xmlDocCopyNode(const_cast<xmlNode*>(page), complete, 1);
        if (copy == nullptr)
            return STATUS_FAILURE;
        xmlAddChild(root, copy);
    }
    return STATUS_OK;
}

ZELKOR_STATUS buildComplete(const char* defaultName, xmlDoc* userDocument, const char* completeName,
                            const XsdSchema* schema) {
    if (defaultName == nullptr || userDocument == nullptr || completeName == nullptr)
        return STATUS_NULL_ARGUMENT;
    XmlDocPtr defaults = readXmlFile(defaultName);
    if (!defaults || xmlDocGetRootElement(defaults.get()) == nullptr)
        return STATUS_XML_PARSE;
    if (ZELKOR_STATUS status = createOutputFile(completeName); status != STATUS_OK)
        return status;
    XmlDocPtr complete(xmlNewDoc(xmlStr("1.0")));
    if (!complete)
        return STATUS_FAILURE;
    xmlNode* root = comCreateRootInCompleteXml(complete.get(), xmlDocGetRootElement(defaults.get()));
    if (root == nullptr)
        return STATUS_NO_MEMORY;
    if (ZELKOR_STATUS status = comMordifyCompleteXml(userDocument, defaults.get(), root, complete.get(), schema);
        status != STATUS_OK)
        return status;
    return saveDocument(complete.get(), completeName);
}

} // namespace

XmlXPathObjectPtr getnodeset(xmlDoc* document, const char* xpath) {
    XmlXPathContextPtr context(document != nullptr ? xmlXPathNewContext(document) : nullptr);
    if (!context) {
        userMessage("Error in xmlXPathNewContext");
        return nullptr;
    }
    XmlXPathObjectPtr result(xpath != nullptr ? xmlXPathEvalExpression(xmlStr(xpath), context.get()) : nullptr);
    if (!result) {
        userMessage("Error in xmlXPathEvalExpression");
        return nullptr;
    }
    if (result->nodesetval == nullptr || result->nodesetval->nodeNr == 0)
        return nullptr;
    return result;
}

int comHasValidChildNodes(const xmlNode* node) {
    return node != nullptr && hasElementChild(node) ? 1 : 0;
}

unsigned long childElementCount(const xmlNode* node) {
    if (node == nullptr ||
        (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE && node->type != XML_ENTITY_DECL))
        return 0;
    unsigned long count = 0;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next)
        count += isElement(child) ? 1 : 0;
    return count;
}

void comCompareAndSetContent(const xmlNode* source, xmlNode* target) {
    if (source != nullptr && target != nullptr && isBlankText(xmlText(target)))
        setElementText(target, xmlText(source));
}

std::string convertDecimalToString(long number) {
    return std::to_string(number < 1 ? 0 : number);
}

ZELKOR_STATUS comCreateCompleteXml(const char* defaultName, xmlDoc* userDocument, const char* completeName,
                                   void* /*unused*/) {
    try {
        return buildComplete(defaultName, userDocument, completeName, nullptr);
    } catch (const std::bad_alloc&) {
        return STATUS_NO_MEMORY;
    }
}

ZELKOR_STATUS comCreateCompleteXml(ConversionSchema& schema, const char* defaultName, xmlDoc* userDocument,
                                   const char* completeName) {
    try {
        ZELKOR_STATUS loaded = STATUS_OK;
        const XsdSchema* compiled = schema.get(loaded);
        if (compiled == nullptr)
            return loaded;
        return buildComplete(defaultName, userDocument, completeName, compiled);
    } catch (const std::bad_alloc&) {
        return STATUS_NO_MEMORY;
    }
}

} // namespace pageengine
