#include "config/binaryToXml.h"

#include "config/builderSupport.h"

#include "config/engineState.h"
#include "config/mfgRegion.h"
#include "config/stamps.h"
#include "config/valueConversion.h"
#include "config/xmlParser.h"
#include "config/xmlRaii.h"
#include "config/xsdParser.h"

#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace pageengine {

namespace {

struct StaticListRelease {
    ~StaticListRelease() { freeStaticPageList(); }
};

void fileNameMissing() {
    engineLog(FUNCTION_BIN2XML, ZELKOR_LOG_ERROR, "File Name missing.\n");
}

ZELKOR_STATUS parseFailed(const char* path) {
    engineLog(FUNCTION_BIN2XML, ZELKOR_LOG_ERROR, "LIBXML2 failed to parse the XML file %s.\n", path);
    return STATUS_XML_PARSE;
}

ZELKOR_STATUS schemaValidationFailed(const char* format, const std::string& value, ZELKOR_STATUS status) {
    userMessage(format, value.c_str());
    userMessage("The XML file failed Schema validation.");
    return status;
}

// The whole image, measured from its end. Anything that cannot be measured or read in full is 43.
ZELKOR_STATUS readImage(FILE* image, std::vector<uint8_t>& bytes) {
    if (std::fseek(image, 0, SEEK_END) != 0)
        return STATUS_IMAGE_READ;
    long size = std::ftell(image);
    if (size < 0 || size > MAX_IMAGE_SIZE || std::fseek(image, 0, SEEK_SET) != 0)
        return STATUS_IMAGE_READ;
    bytes.resize(static_cast<std::size_t>(size));
    if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), image) != bytes.size())
        return STATUS_IMAGE_READ;
    return STATUS_OK;
}

// How a peppered field NAME (its blanks removed) spells a template element's name: letters in any case,
// a digit of the NAME matching any character; exactly when every digit is the same one.
enum class NameMatch { None, Digits, Exact };

NameMatch matchName(std::string_view wanted, std::string_view given) {
    if (given.size() != wanted.size())
        return NameMatch::None;
    bool exact = true;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        unsigned char w = static_cast<unsigned char>(wanted[i]);
        if (std::isdigit(w)) {
            exact = exact && wanted[i] == given[i];
            continue;
        }
        if (std::tolower(w) != std::tolower(static_cast<unsigned char>(given[i])))
            return NameMatch::None;
    }
    return exact ? NameMatch::Exact : NameMatch::Digits;
}

// One entry of a level of the peppered page as the way back meets it: a field element, or at the page's
// top level a CONFIGSET group, listed before its fields (which end at end).
struct WalkEntry {
    xmlNode* element;
    std::string name; // NAME, blanks removed
    bool reserved;    // a field no template element takes
    bool group;
    std::size_t end;
    std::optional<std::string> index; // INDEX: which entry of a repeated field it is
};

void listLevel(xmlNode* first, bool topLevel, std::vector<WalkEntry>& entries) {
    for (xmlNode* element = first; element != nullptr; element = element->next) {
        if (!isElement(element))
            continue;
        const std::string name = cutName(xmlProp(element, "NAME").value_or(""));
        std::string compact;
        for (char c : name)
            if (c != ' ' && c != '\t')
                compact += c;
        if (topLevel && nameIs(element, "CONFIGSET")) {
            const std::size_t at = entries.size();
            entries.push_back({element, std::move(compact), false, true, 0, xmlProp(element, "INDEX")});
            listLevel(element->children, true, entries);
            entries[at].end = entries.size();
            continue;
        }
        entries.push_back(
            {element, std::move(compact), isReservedFieldName(name), false, 0, xmlProp(element, "INDEX")});
    }
}

// Which template element each entry of a level (entries begin to end) fills: the inverse of the way in,
// whatever order the template gives its elements in. A template element's candidates are the entries
// whose NAME spells its name exactly, else those that spell it through their digits (a reserved field
// is nobody's). Where some candidate carries INDEX (a repeated field's entries, or an element the way in
// kept with the INDEX the user gave it), an element with an INDEX takes the first free candidate of that
// INDEX, and the elements without one take the candidates without INDEX in their order (the places the
// way in gave them), else those of INDEX 0, 1, ... in their order; where none carries INDEX, the n-th
// element of the name takes the n-th candidate, as the way in places it. Template groups pair with the
// level's outermost groups first (configuration groups in the user's order where the builder placed them
// so); a group no element takes is opened in place, its fields paired with the level's other elements. A
// template element without candidates (one the page does not describe, or one of a reserved field) keeps
// its text; one whose candidates are all taken, or whose INDEX none of them carries, has no place and is
// refused.
class LevelPairing {
  public:
    LevelPairing(const std::vector<WalkEntry>& entries, std::size_t begin, std::size_t end)
        : entries_(entries), begin_(begin), end_(end) {}

    // False after printing the template element that has no place.
    bool pair(xmlNode* firstTemplateElement, const std::string& pageName) {
        std::vector<xmlNode*> elements;
        for (xmlNode* element = firstTemplateElement; element != nullptr;
             element = nextElementSibling(element))
            elements.push_back(element);
        std::vector<std::size_t> groups, fields;
        for (std::size_t i = begin_; i < end_; i = entries_[i].group ? entries_[i].end : i + 1)
            if (entries_[i].group)
                groups.push_back(i);
        if (conversionCarry().groupsInUserOrder)
            pairGroupsInOrder(groups, elements);
        std::vector<xmlNode*> rest;
        Pools groupPools(entries_, groups);
        for (xmlNode* element : elements)
            if (taken_.count(element) == 0 && !take(groupPools, element, pageName, rest))
                return false;
        for (std::size_t i = begin_; i < end_;) {
            if (entries_[i].group && filledBy_.count(i) != 0) {
                i = entries_[i].end;
                continue;
            }
            if (!entries_[i].group)
                fields.push_back(i);
            ++i;
        }
        std::vector<xmlNode*> none;
        Pools fieldPools(entries_, fields);
        for (xmlNode* element : rest)
            if (!take(fieldPools, element, pageName, none))
                return false;
        return true;
    }

    xmlNode* element(std::size_t entry) const {
        auto found = filledBy_.find(entry);
        return found != filledBy_.end() ? found->second : nullptr;
    }

  private:
    // The candidates of one name among a pool of entries, with what is left of them.
    struct Candidates {
        std::vector<std::size_t> all;
        std::unordered_map<std::string, std::deque<std::size_t>>
            byIndex;                   // by INDEX, as a number when decimal
        std::deque<std::size_t> plain; // those without INDEX
        std::size_t plainGiven = 0;    // template elements without INDEX met
        std::size_t allGiven = 0;      // template elements met
    };

    // The entries a pairing chooses from, found by name: exactly (letters in any case), else through their
    // digits; each name's candidates worked out once.
    class Pools {
      public:
        Pools(const std::vector<WalkEntry>& entries, const std::vector<std::size_t>& pool)
            : entries_(entries) {
            for (std::size_t i : pool) {
                if (entries[i].reserved)
                    continue;
                exact_[lowered(entries[i].name)].push_back(i);
                if (std::any_of(entries[i].name.begin(), entries[i].name.end(),
                                [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
                    withDigits_[entries[i].name.size()].push_back(i);
            }
        }

        // Null when no entry of the pool names the element.
        Candidates* of(std::string_view given) {
            const std::string key = lowered(given);
            auto [known, added] = byName_.try_emplace(key);
            if (added) {
                auto exact = exact_.find(key);
                if (exact != exact_.end()) {
                    known->second = make(exact->second);
                } else if (auto digits = withDigits_.find(given.size()); digits != withDigits_.end()) {
                    std::vector<std::size_t> matched;
                    for (std::size_t i : digits->second)
                        if (matchName(entries_[i].name, given) != NameMatch::None)
                            matched.push_back(i);
                    known->second = make(matched);
                }
            }
            return known->second.all.empty() ? nullptr : &known->second;
        }

      private:
        static std::string lowered(std::string_view text) {
            std::string out(text);
            for (char& c : out)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return out;
        }
        Candidates make(const std::vector<std::size_t>& chosen) const {
            Candidates candidates;
            candidates.all = chosen;
            for (std::size_t i : chosen) {
                if (entries_[i].index)
                    candidates.byIndex[indexKey(*entries_[i].index)].push_back(i);
                else
                    candidates.plain.push_back(i);
            }
            return candidates;
        }

        const std::vector<WalkEntry>& entries_;
        std::unordered_map<std::string, std::vector<std::size_t>> exact_;
        std::unordered_map<std::size_t, std::vector<std::size_t>> withDigits_;
        std::unordered_map<std::string, Candidates> byName_;
    };

    // An INDEX text as a key: the number when it is decimal, else the text as it stands.
    static std::string indexKey(const std::string& text) {
        if (!text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos)
            return std::to_string(std::stoull(text));
        return "text:" + text;
    }

    // The first entry of a queue that no element took yet, taken.
    std::optional<std::size_t> firstFree(std::deque<std::size_t>& queue) {
        while (!queue.empty()) {
            const std::size_t i = queue.front();
            queue.pop_front();
            if (filledBy_.count(i) == 0)
                return i;
        }
        return std::nullopt;
    }

    void fill(std::size_t entry, xmlNode* element) {
        filledBy_[entry] = element;
        taken_.insert(element);
    }

    // Configuration groups (cg_..., configGroup) as the road of static pages places them: in the user's
    // order, each group entry taking the template's next group element when it is of its name.
    void pairGroupsInOrder(const std::vector<std::size_t>& groups, const std::vector<xmlNode*>& elements) {
        std::vector<xmlNode*> given;
        for (xmlNode* element : elements)
            if (isConfigGroupName(charStr(element->name)))
                given.push_back(element);
        std::size_t next = 0;
        for (std::size_t i : groups) {
            if (next == given.size())
                break;
            if (isConfigGroupName(entries_[i].name) &&
                matchName(entries_[i].name, charStr(given[next]->name)) != NameMatch::None)
                fill(i, given[next++]);
        }
    }

    // Pairs element with one of the pool's entries; an element no entry of the pool names goes to
    // unnamed.
    bool take(Pools& pools, xmlNode* element, const std::string& pageName, std::vector<xmlNode*>& unnamed) {
        Candidates* candidates = pools.of(charStr(element->name));
        if (candidates == nullptr) {
            unnamed.push_back(element);
            return true;
        }
        std::optional<std::size_t> chosen;
        if (!candidates->byIndex.empty()) {
            if (const std::optional<std::string> own = xmlProp(element, "INDEX")) {
                auto queue = candidates->byIndex.find(indexKey(*own));
                if (queue != candidates->byIndex.end())
                    chosen = firstFree(queue->second);
            } else {
                const std::string order = std::to_string(candidates->plainGiven++);
                chosen = firstFree(candidates->plain);
                if (auto queue = candidates->byIndex.find(order);
                    !chosen && queue != candidates->byIndex.end())
                    chosen = firstFree(queue->second);
            }
        } else {
            while (!chosen && candidates->allGiven < candidates->all.size()) {
                const std::size_t i = candidates->all[candidates->allGiven++];
                if (filledBy_.count(i) == 0)
                    chosen = i;
            }
        }
        if (!chosen) {
            noPlace(charStr(element->name), pageName);
            return false;
        }
        fill(*chosen, element);
        return true;
    }

    const std::vector<WalkEntry>& entries_;
    std::size_t begin_, end_;
    std::unordered_map<std::size_t, xmlNode*> filledBy_;
    std::unordered_set<const xmlNode*> taken_;
};

// Fills the template's elements (the children of one template element, from first on) with the entries
// from begin to end, read in the image's order: each entry's bytes are consumed whether or not a template
// element takes it, and a taken field's text is set on its element. A taken group is filled from its
// element's children; a container from its element's children, or read over when no element takes it.
ZELKOR_STATUS fillLevel(const std::vector<WalkEntry>& entries, std::size_t begin, std::size_t end,
                        xmlNode* first, PageReader& reader, uint32_t depth) {
    const std::string& pageName = engineState().gPageName;
    LevelPairing pairing(entries, begin, end);
    if (!pairing.pair(first, pageName))
        return STATUS_INVALID_XML;
    std::size_t i = begin;
    while (i < end) {
        const WalkEntry& entry = entries[i];
        xmlNode* user = pairing.element(i);
        if (entry.group) {
            if (user == nullptr) {
                ++i;
                continue;
            }
            if (ZELKOR_STATUS status = fillLevel(entries, i + 1, entry.end, firstElementChild(user), reader, depth);
                status != STATUS_OK)
                return status;
            i = entry.end;
            continue;
        }
        ++i;
        PAGE_DATA_NODE field;
        field.topLevel = depth == 0 ? 1 : 0;
        field.level = depth;
        if (ZELKOR_STATUS status = populateFieldProperties(entry.element, field, pageName); status != STATUS_OK)
            return status;
        ZELKOR_STATUS status = STATUS_OK;
        if (field.hasChildren) {
            if ((status = reader.enterContainer(field)) != STATUS_OK)
                return status;
            std::vector<WalkEntry> children;
            listLevel(entry.element->children, false, children);
            status = fillLevel(children, 0, children.size(),
                               user != nullptr ? firstElementChild(user) : nullptr, reader, depth + 1);
            reader.leaveContainer();
        } else if (user != nullptr) {
            status = populateDataInXmlwithBinaryData(field, user, reader);
        } else {
            std::optional<std::string> text;
            status = reader.readField(field, text);
        }
        if (status != STATUS_OK)
            return status;
    }
    return STATUS_OK;
}

struct PepperedPage {
    xmlNode* element;
    std::string name;
    std::string idText;
    uint16_t id;
};

// The peppered PAGE siblings by 16-bit id, checked once.
ZELKOR_STATUS indexPepperedPages(xmlNode* first, std::vector<PepperedPage>& pages,
                                 std::unordered_map<uint16_t, std::vector<std::size_t>>& byId) {
    for (xmlNode* element = first; element != nullptr; element = element->next) {
        if (!isElement(element))
            continue;
        std::string name = cutName(xmlProp(element, "NAME").value_or(""));
        std::optional<std::string> id = xmlProp(element, "ID");
        if (!id || id->empty())
            return schemaValidationFailed("\nERROR : Page ID is missing for page \"%s\".\n\n", name,
                                          STATUS_PAGE_ID_MISSING);
        uint32_t value = 0;
        if (convertToHex(id->c_str(), &value) != STATUS_OK)
            return schemaValidationFailed("\nERROR : Invalid Page ID for page \"%s\".\n\n", name, STATUS_INVALID_XML);
        byId[static_cast<uint16_t>(value)].push_back(pages.size());
        pages.push_back({element, name, *id, static_cast<uint16_t>(value)});
    }
    return STATUS_OK;
}

ZELKOR_STATUS convertBack(const char* userXmlPath, const char* outputXmlPath, FILE* image,
                          const char* pepperedXmlPath) {
    if (image == nullptr)
        return STATUS_NULL_ARGUMENT;
    if (pepperedXmlPath == nullptr || userXmlPath == nullptr || outputXmlPath == nullptr) {
        fileNameMissing();
        return STATUS_NULL_ARGUMENT;
    }
    XmlDocPtr peppered = readXmlFile(pepperedXmlPath);
    if (!peppered)
        return parseFailed(pepperedXmlPath);
    std::optional<std::string> location = getSchemaNameFromXmlFile(peppered.get());
    if (!location)
        return STATUS_NO_SCHEMA_LOCATION;
    xmlNode* firstPage = findXmlNode(peppered.get(), "//PAGE");
    if (firstPage == nullptr) {
        userMessage("\nERROR : XML does not contain any page.\n");
        userMessage("Invalid XML file.");
        return STATUS_INVALID_XML;
    }
    std::vector<uint8_t> bytes;
    if (ZELKOR_STATUS status = readImage(image, bytes); status != STATUS_OK)
        return status;

    XmlDocPtr output(xmlNewDoc(xmlStr("1.0")));
    if (!output)
        return STATUS_NO_MEMORY;
    const ConversionCarry& carry = conversionCarry();
    if (createRootNodeInOutputXml(output.get(), carry.gStrSchemaFilename.empty() ? *location
                                                                                 : carry.gStrSchemaFilename) == nullptr)
        return STATUS_NO_MEMORY;
    xmlNode* root = xmlDocGetRootElement(output.get());
    const xmlNode* pepperedRoot = xmlDocGetRootElement(peppered.get());
    for (const char* attribute : {"SchemaVersion", "Product"})
        if (!xmlHasProp(root, xmlStr(attribute)))
            if (std::optional<std::string> value = xmlProp(pepperedRoot, attribute))
                xmlSetProp(root, xmlStr(attribute), xmlStr(value->c_str()));

    XmlDocPtr user = readXmlFile(userXmlPath);
    if (!user)
        return parseFailed(userXmlPath);
    // The user's page elements by name: the first element of that name anywhere, as "//name" selects.
    std::unordered_map<std::string, xmlNode*> userPages;
    std::unordered_set<std::string> listed;
    for (const PAGE_RECORD& record : carry.gStaticPageList)
        listed.insert(record.name);
    std::function<void(xmlNode*)> indexUser = [&](xmlNode* node) {
        for (; node != nullptr; node = node->next) {
            if (!isElement(node))
                continue;
            userPages.emplace(charStr(node->name), node);
            indexUser(node->children);
        }
    };
    indexUser(xmlDocGetRootElement(user.get()));

    std::vector<PepperedPage> pages;
    std::unordered_map<uint16_t, std::vector<std::size_t>> byId;
    bool indexed = false;
    std::unordered_set<uint16_t> emittedIds;
    EngineState& state = engineState();
    auto convertPage = [&](const MfgPage& page) -> ZELKOR_STATUS {
        if (!indexed) {
            indexed = true;
            if (ZELKOR_STATUS status = indexPepperedPages(firstPage, pages, byId); status != STATUS_OK)
                return status;
        }
        const uint16_t id = page.header.pageId;
        auto found = byId.find(id);
        const PepperedPage* described = nullptr;
        if (found != byId.end())
            for (std::size_t at : found->second)
                if (nameIs(pages[at].element, "PAGE")) {
                    described = &pages[at];
                    break;
                }
        bool emitted = emittedIds.count(id) != 0;
        if (found != byId.end()) {
            const PepperedPage& first = pages[found->second.front()];
            bool namesDiffer = std::any_of(found->second.begin(), found->second.end(),
                                           [&](std::size_t at) { return pages[at].name != first.name; });
            if (emitted || namesDiffer) {
                return schemaValidationFailed("\nERROR : Page ID \"%s\" is used for multiple pages.\n\n",
                                              (described != nullptr ? *described : first).idText,
                                              STATUS_DUPLICATE_PAGE_ID);
            }
        }
        if (described == nullptr)
            return STATUS_OK;
        state.gPageName = described->name;
        PageReader reader(page.data);
        PAGE_RECORD record;
        record.name = described->name;
        record.pageId = id;
        record.length = page.header.length;
        xmlNode* copy = nullptr;
        ZELKOR_STATUS status = STATUS_OK;
        auto userPage = listed.count(described->name) != 0 ? userPages.find(described->name) : userPages.end();
        if (userPage != userPages.end()) {
            copy = xmlDocCopyNode(userPage->second, output.get(), 1);
            if (copy == nullptr)
                return STATUS_NO_MEMORY;
            status = updateNodePropertiesWithBinaryData(described->element->children, copy->children, record, reader);
        } else {
            copy = xmlDocCopyNode(described->element, output.get(), 1);
            if (copy == nullptr)
                return STATUS_NO_MEMORY;
            status = readBinaryIntoPepperedPage(copy->children, reader);
        }
        if (status != STATUS_OK) {
            xmlFreeNode(copy);
            return status;
        }
        xmlAddChild(root, copy);
        state.gXMLPagelist.push_back(std::move(record));
        emittedIds.insert(id);
        return STATUS_OK;
    };
    PageWalkResult walked = walkRegionImage(bytes, convertPage);
    if (walked.end == PageWalkEnd::Stopped)
        return walked.status;
    if (walked.end == PageWalkEnd::BadPage)
        userMessage("\nERROR : The page at offset %zu of the image is not valid: its flags, length or checksum "
                    "do not hold.\n",
                    walked.offset);
    if (walked.end == PageWalkEnd::Complete)
        removeUseAttrib(root, output.get(), outputXmlPath, nullptr);
    if (saveDocument(output.get(), outputXmlPath) != STATUS_OK)
        return STATUS_FAILURE;
    return walked.end == PageWalkEnd::BadPage ? STATUS_FAILURE : STATUS_OK;
}

} // namespace

ZELKOR_STATUS zelkor_CreateOutputXMLFile(ZELKOR_INSTANCE* handle, const char* userXmlPath, const char* outputXmlPath,
                                         FILE* image, const char* pepperedXmlPath) {
    StaticListRelease release;
    resetEngineState();
    setXmlHandle(handle);
    try {
        return convertBack(userXmlPath, outputXmlPath, image, pepperedXmlPath);
    } catch (const std::bad_alloc&) {
        return STATUS_NO_MEMORY;
    }
}

ZELKOR_STATUS updateNodePropertiesWithBinaryData(xmlNode* pepperedFirstChild, xmlNode* userFirstChild,
                                                 PAGE_RECORD& /*page*/, PageReader& reader) {
    xmlNode* user = userFirstChild;
    while (user != nullptr && !isElement(user))
        user = user->next;
    try {
        std::vector<WalkEntry> entries;
        listLevel(pepperedFirstChild, true, entries);
        return fillLevel(entries, 0, entries.size(), user, reader, 0);
    } catch (const std::bad_alloc&) {
        return STATUS_NO_MEMORY;
    }
}

int is_valid(xmlDoc* document, const char* xsdPath) {
    if (xsdPath == nullptr)
        return 1;
    XmlDocPtr schemaDocument = readXmlFile(xsdPath);
    if (!schemaDocument)
        return 1;
    XmlSchemaParserCtxtPtr parser(xmlSchemaNewDocParserCtxt(schemaDocument.get()));
    if (!parser)
        return 2;
    XmlSchemaPtr schema(xmlSchemaParse(parser.get()));
    if (!schema)
        return 3;
    XmlSchemaValidCtxtPtr validation(xmlSchemaNewValidCtxt(schema.get()));
    if (!validation)
        return 4;
    if (document == nullptr)
        return 5;
    return xmlSchemaValidateDoc(validation.get(), document) == 0 ? 6 : 5;
}

int is_valid(xmlDoc* document, ConversionSchema& schema) {
    ZELKOR_STATUS status = STATUS_OK;
    const XsdSchema* compiled = schema.get(status);
    if (compiled == nullptr)
        return 1;
    XmlSchemaValidCtxtPtr validation(xmlSchemaNewValidCtxt(compiled->compiled()));
    if (!validation)
        return 4;
    if (document == nullptr)
        return 5;
    return xmlSchemaValidateDoc(validation.get(), document) == 0 ? 6 : 5;
}

ZELKOR_STATUS zelkor_CleanXmlParser() {
    resetEngineState();
    freeStaticPageList();
    return STATUS_OK;
}

xmlNode* createRootNodeInOutputXml(xmlDoc* document, const std::string& schemaName) {
    xmlNode* root = createManufacturingRoot(document, schemaName);
    if (root == nullptr)
        return nullptr;
    const ConversionCarry& carry = conversionCarry();
    if (!carry.gStrSchemaVersion.empty())
        xmlSetProp(root, xmlStr("SchemaVersion"), xmlStr(carry.gStrSchemaVersion.c_str()));
    if (!carry.gStrProductName.empty())
        xmlSetProp(root, xmlStr("Product"), xmlStr(carry.gStrProductName.c_str()));
    return root;
}

xmlNode* createRootNodeInPepperedXml(xmlDoc* document, const std::string& schemaName) {
    return createManufacturingRoot(document, schemaName);
}

} // namespace pageengine
