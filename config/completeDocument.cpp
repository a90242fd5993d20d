// The complete document: each user page in the user's order, holding every field of its default page in
// the schema's order, with the user's value where the user gave one and the default everywhere else.
// Repeated fields are matched by INDEX, and elements without one by their order; PAGE elements are carried
// over after the user pages. A user element the merge cannot place is refused, never left out.
#include "config/builderSupport.h"
#include "config/engineState.h"
#include "config/xmlBuilders.h"
#include "config/xsdParser.h"

#include <algorithm>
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

// The places of one name at a level, the default fields of that name in order, and which user elements
// each takes. Where the places carry INDEX (a repeated field's entries), an element with an INDEX takes
// the first free place of that INDEX and the elements without one take the places of INDEX 0, 1, ... in
// their order; where they carry none (a name declared once, or declared several times), the n-th element
// takes the n-th place, and one place of a field that may repeat without bound takes them all.
struct Places {
    std::unordered_map<const xmlNode*, std::vector<const xmlNode*>> taken; // place -> user elements
    long highest = -1; // the highest INDEX taken
};

// The merge of one user page into the complete document. A user element that no default field of its
// name takes, an INDEX the default does not hold, more elements than places, or two for one place is
// refused (printed with the element and the page), never left out of the complete document or written
// at a place that is not its own.
class PageMerge {
  public:
    PageMerge(xmlDoc* complete, std::string page, const XsdSchema* schema)
        : complete_(complete), page_(std::move(page)), schema_(schema) {}

    // The fields of one level (a page, or a container below it) merged into parent in the default's
    // order; holder is the level's declaration in the schema (null without one). 0, 40 (printed) or 1
    // when a copy cannot be made.
    ZELKOR_STATUS mergeLevel(const xmlNode* defaultParent, const xmlNode* userParent, xmlNode* parent,
                             bool inContainer, const xmlNode* holder);

  private:
    xmlNode* comCompareNodes(const xmlNode* defaultNode, const xmlNode* userNode, const xmlNode* holder);
    bool assignPlaces(const std::string& name, const std::vector<const xmlNode*>& places,
                      const std::vector<const xmlNode*>& matches, const xmlNode* holder, Places& out);
    bool repeatsWithoutBound(const xmlNode* holder, const std::string& name) const;
    const xmlNode* holderBelow(const xmlNode* holder, const std::string& name) const;

    xmlDoc* complete_;
    std::string page_;
    const XsdSchema* schema_;
    ZELKOR_STATUS refused_ = STATUS_OK; // set when a refusal was printed below a merge that returned null
};

// Without the schema a field's repetition is not known: its one place takes every element, as the
// default document alone suggests.
bool PageMerge::repeatsWithoutBound(const xmlNode* holder, const std::string& name) const {
    return schema_ == nullptr || (holder != nullptr && xsdRepeatsWithoutBound(*schema_, holder, name));
}

const xmlNode* PageMerge::holderBelow(const xmlNode* holder, const std::string& name) const {
    if (schema_ == nullptr || holder == nullptr)
        return nullptr;
    return xsdContentHolder(*schema_, defGetChildNode(*schema_, holder, name));
}

bool PageMerge::assignPlaces(const std::string& name, const std::vector<const xmlNode*>& places,
                             const std::vector<const xmlNode*>& matches, const xmlNode* holder, Places& out) {
    const bool indexed = std::any_of(places.begin(), places.end(),
                                     [](const xmlNode* place) { return xmlHasProp(place, xmlStr("INDEX")); });
    if (!indexed) {
        if (matches.size() <= places.size()) {
            for (std::size_t n = 0; n < matches.size(); ++n)
                out.taken[places[n]].push_back(matches[n]);
            return true;
        }
        if (places.size() == 1 && repeatsWithoutBound(holder, name)) {
            out.taken[places.front()] = matches;
            return true;
        }
        moreThanDeclared(name, page_);
        return false;
    }
    // The places of each INDEX in order, taken from the front.
    std::unordered_map<long, std::vector<const xmlNode*>> byIndex;
    for (const xmlNode* place : places)
        if (std::optional<long> index = indexOf(place))
            byIndex[*index].push_back(place);
    std::unordered_map<long, std::size_t> next;
    long position = 0;
    for (const xmlNode* match : matches) {
        long at = 0;
        std::optional<std::string> text = xmlProp(match, "INDEX");
        if (text) {
            std::optional<long> index = indexOf(match);
            if (!index) {
                userMessage("\nERROR : Element \"%s\" of INDEX \"%s\" has no place in page \"%s\".\n", name.c_str(),
                            text->c_str(), page_.c_str());
                return false;
            }
            at = *index;
        } else {
            at = position++;
        }
        auto declared = byIndex.find(at);
        std::size_t& taken = next[at];
        if (declared == byIndex.end() || taken == declared->second.size()) {
            if (declared != byIndex.end())
                userMessage(
                    "\nERROR : Element \"%s\" of INDEX \"%ld\" is given more than once in page \"%s\".\n",
                    name.c_str(), at, page_.c_str());
            else if (text)
                userMessage("\nERROR : Element \"%s\" of INDEX \"%s\" has no place in page \"%s\".\n",
                            name.c_str(), text->c_str(), page_.c_str());
            else
                moreThanDeclared(name, page_);
            return false;
        }
        out.taken[declared->second[taken++]].push_back(match);
        out.highest = std::max(out.highest, at);
    }
    return true;
}

// A place of a repeated field the user left out keeps its default inside a container; directly in a
// page only below the highest INDEX the user gave. A merged element keeps the user's attributes: one
// without INDEX stands at the place of its order, and the way back pairs it by that order again.
ZELKOR_STATUS PageMerge::mergeLevel(const xmlNode* defaultParent, const xmlNode* userParent, xmlNode* parent,
                                    bool inContainer, const xmlNode* holder) {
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
    std::unordered_map<std::string, Places> assigned;
    for (const xmlNode* field = firstElementChild(defaultParent); field != nullptr; field = nextElementSibling(field)) {
        const std::string name = charStr(field->name);
        auto found = given.find(name);
        if (found == given.end()) {
            if (ZELKOR_STATUS status = append(comCopy(field, complete_, nullptr)); status != STATUS_OK)
                return status;
            continue;
        }
        auto [places, first] = assigned.try_emplace(name);
        if (first && !assignPlaces(name, fields.at(name), found->second, holder, places->second))
            return STATUS_INVALID_XML;
        const std::optional<long> index = indexOf(field);
        auto taken = places->second.taken.find(field);
        if (taken == places->second.taken.end()) {
            // A place no element takes: its default, but for the entries of a page's repeated field above
            // the highest INDEX given.
            if (!xmlHasProp(field, xmlStr("INDEX")) ||
                (index && (inContainer || *index < places->second.highest)))
                if (ZELKOR_STATUS status = append(comCopy(field, complete_, nullptr)); status != STATUS_OK)
                    return status;
            continue;
        }
        for (const xmlNode* match : taken->second)
            if (ZELKOR_STATUS status = append(comCompareNodes(field, match, holder)); status != STATUS_OK)
                return status;
    }
    return STATUS_OK;
}

// A user container given empty (<box/>) takes its defaults, as one that gives none of its fields.
xmlNode* PageMerge::comCompareNodes(const xmlNode* defaultNode, const xmlNode* userNode,
                                    const xmlNode* holder) {
    const bool emptyContainer =
        hasElementChild(defaultNode) && !hasElementChild(userNode) && isBlankText(xmlText(userNode));
    if (!emptyContainer && (!hasElementChild(defaultNode) || !hasElementChild(userNode))) {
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
    if (ZELKOR_STATUS status =
            mergeLevel(defaultNode, userNode, merged, true, holderBelow(holder, charStr(defaultNode->name)));
        status != STATUS_OK) {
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
        PageMerge pageMerge(complete, name, schema);
        const xmlNode* holder =
            schema != nullptr ? xsdContentHolder(*schema, schema->pageDeclaration(name)) : nullptr;
        if (ZELKOR_STATUS status = pageMerge.mergeLevel(defaultPage, page, merged, false, holder);
            status != STATUS_OK)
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
        // The schema the default document names, when it can be read: it tells how often a field may
        // repeat and which pages hold content no default document places.
        std::string location;
        if (defaultName != nullptr)
            if (XmlDocPtr defaults = readXmlFile(defaultName))
                location =
                    xmlProp(xmlDocGetRootElement(defaults.get()), "noNamespaceSchemaLocation").value_or("");
        ConversionSchema schema(location);
        ZELKOR_STATUS loaded = STATUS_OK;
        const XsdSchema* compiled = location.empty() ? nullptr : schema.get(loaded);
        return buildComplete(defaultName, userDocument, completeName, compiled);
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
