// The way back on every road, for every template made from a document the way in converts: zelkor_bin2xml
// either refuses, naming the page or a field, or returns a document that gives the same image again and whose
// every element carries the value the way in writes to that element's place.
//
// Templates are made from the user's document U: its leaves zeroed; repetitions that carry INDEX reversed;
// repetitions without INDEX rotated; configuration groups reordered; repetitions of a repeated sequence
// rotated; and each of these orders zeroed. A template xmllint refuses is not used.
//
// Where every field is a BYTE, the values are checked by marking: each leaf of a template gets its own value,
// the marked template is converted to an image, and the image read back with the zeroed template must give
// every leaf its mark. The test knows nothing of how the engine pairs elements with places.
#include "offlineRoads.h"

#include <gtest/gtest.h>

#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace configtest;
using pageengine::charStr;
using pageengine::XmlDocPtr;
using pageengine::xmlProp;
using pageengine::xmlStr;
using pageengine::xmlText;
namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// ---- documents as trees ----

std::vector<xmlNode*> elementChildren(xmlNode* node) {
    std::vector<xmlNode*> children;
    for (xmlNode* child = node->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            children.push_back(child);
    return children;
}

bool isLeaf(xmlNode* node) {
    return elementChildren(node).empty();
}

// The pages are the root's children; the fields are the elements below them.
std::vector<xmlNode*> pagesOf(xmlDoc* document) {
    return elementChildren(xmlDocGetRootElement(document));
}

void collectLeaves(xmlNode* node, std::vector<xmlNode*>& leaves) {
    for (xmlNode* child : elementChildren(node)) {
        if (isLeaf(child))
            leaves.push_back(child);
        else
            collectLeaves(child, leaves);
    }
}

// Every field without element children, in document order.
std::vector<xmlNode*> leavesOf(xmlDoc* document) {
    std::vector<xmlNode*> leaves;
    for (xmlNode* page : pagesOf(document))
        collectLeaves(page, leaves);
    return leaves;
}

void collectNames(xmlNode* node, std::set<std::string>& names) {
    names.insert(charStr(node->name));
    for (xmlNode* child : elementChildren(node))
        collectNames(child, names);
}

std::string name(const xmlNode* node) {
    return charStr(node->name);
}

// Siblings are repetitions of one field when they share their name and, in the engine's own page form,
// their NAME.
std::string repetitionKey(xmlNode* node) {
    return name(node) + "|" + xmlProp(node, "NAME").value_or("");
}

// Where an element stands: its ancestors from the page down, each with its INDEX and its rank among the
// siblings of the same name and INDEX.
std::string placeOf(xmlNode* node) {
    std::string place;
    for (xmlNode* n = node; n != nullptr && n->parent != nullptr && n->parent->type == XML_ELEMENT_NODE;
         n = n->parent) {
        const std::optional<std::string> index = xmlProp(n, "INDEX");
        int rank = 0;
        for (xmlNode* before = n->prev; before != nullptr; before = before->prev)
            if (before->type == XML_ELEMENT_NODE && xmlStrEqual(before->name, n->name) &&
                xmlProp(before, "INDEX") == index)
                ++rank;
        std::string step = name(n) + (index ? "[INDEX=" + *index + "]" : "") + "#" + std::to_string(rank);
        place = place.empty() ? step : step + "/" + place;
    }
    return place;
}

XmlDocPtr copyOf(xmlDoc* document) {
    return XmlDocPtr(xmlCopyDoc(document, 1));
}

std::string serialised(xmlDoc* document) {
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemory(document, &text, &size);
    std::string result(charStr(text), static_cast<std::size_t>(size));
    xmlFree(text);
    return result;
}

XmlDocPtr readDocument(const std::string& path) {
    return pageengine::readXmlFile(path.c_str(), XML_PARSE_NOBLANKS);
}

void setText(xmlNode* leaf, const std::string& text) {
    xmlNodeSetContent(leaf, nullptr);
    xmlNodeAddContent(leaf, xmlStr(text.c_str()));
}

// The document as the road reads it: Product names the road.
std::string writeForRoad(xmlDoc* document, const Road& road, const std::string& path) {
    XmlDocPtr copy = copyOf(document);
    xmlSetProp(xmlDocGetRootElement(copy.get()), xmlStr("Product"), xmlStr(road.product));
    xmlSaveFile(path.c_str(), copy.get());
    return path;
}

std::string hex(const Bytes& bytes) {
    std::string text;
    char byte[4];
    for (uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        text += byte;
    }
    return text.empty() ? "(empty)" : text.substr(0, text.size() - 1);
}

bool decimal(xmlNode* leaf) {
    std::string format = xmlProp(leaf, "FORMAT").value_or("");
    std::transform(format.begin(), format.end(), format.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return format == "dec";
}

// A leaf's text as a number (decimal where the leaf says FORMAT="Dec", else hexadecimal), or nothing.
std::optional<unsigned long> valueOf(xmlNode* leaf) {
    std::string text = xmlText(leaf);
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
               text.end());
    const bool dec = decimal(leaf);
    if (!dec && (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0))
        text.erase(0, 2);
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    for (unsigned char c : text)
        if (dec ? !std::isdigit(c) : !std::isxdigit(c))
            return std::nullopt;
    return std::stoul(text, nullptr, dec ? 10 : 16);
}

// ---- the schema, read for what the test needs of it ----

class Schema {
  public:
    explicit Schema(const std::string& path) : document_(readDocument(path)) {}

    // The schema itself names the field reserved (its NAME is fixed to a reserved text), or its own name
    // says so: the way back leaves such an element's text as the template has it.
    bool reserved(const std::string& field) const {
        if (field.find("eserved") != std::string::npos)
            return true;
        for (xmlNode* declaration : declarations(field))
            for (xmlNode* part : partsOf(declaration))
                if (!select(part, ".//xs:attribute[@name='NAME'][contains(@fixed,'eserved') or "
                                  "contains(@default,'eserved')]")
                         .empty())
                    return true;
        return false;
    }

    // Every declaration of that name is a field of one BYTE: TYPE fixed to BYTE, LENGTH 1 or none, and no
    // fields inside.
    bool oneByte(const std::string& field) const {
        const std::vector<xmlNode*> found = declarations(field);
        if (found.empty())
            return false;
        for (xmlNode* declaration : found) {
            bool typed = false;
            for (xmlNode* part : partsOf(declaration)) {
                if (!select(part, ".//xs:element").empty())
                    return false;
                if (!select(part, ".//xs:attribute[@name='LENGTH'][(@fixed and @fixed!='1') or "
                                  "(@default and @default!='1')]")
                         .empty())
                    return false;
                typed =
                    typed ||
                    !select(part, ".//xs:attribute[@name='TYPE'][@fixed='BYTE' or @default='BYTE']").empty();
            }
            if (!typed)
                return false;
        }
        return true;
    }

    // The one-byte values the schema gives its elements by default: a mark never takes one, so that a mark
    // found in an image was written there for its own element.
    std::set<unsigned long> defaults() const {
        std::set<unsigned long> values;
        for (xmlNode* declaration : select(xmlDocGetRootElement(document_.get()), "//xs:element"))
            for (const char* attribute : {"default", "fixed"})
                if (std::optional<std::string> text = xmlProp(declaration, attribute))
                    if (!text->empty() && text->size() <= 2 &&
                        std::all_of(text->begin(), text->end(),
                                    [](unsigned char c) { return std::isxdigit(c); }))
                        values.insert(std::stoul(*text, nullptr, 16));
        return values;
    }

  private:
    std::vector<xmlNode*> declarations(const std::string& field) const {
        return select(xmlDocGetRootElement(document_.get()), "//xs:element[@name='" + field + "']");
    }

    // A declaration and the named type it refers to.
    std::vector<xmlNode*> partsOf(xmlNode* declaration) const {
        std::vector<xmlNode*> parts = {declaration};
        if (std::optional<std::string> type = xmlProp(declaration, "type"))
            for (xmlNode* named : select(declaration, "//xs:complexType[@name='" + *type + "']"))
                parts.push_back(named);
        return parts;
    }

    std::vector<xmlNode*> select(xmlNode* from, const std::string& expression) const {
        std::vector<xmlNode*> nodes;
        if (!document_)
            return nodes;
        pageengine::XmlXPathContextPtr context(xmlXPathNewContext(document_.get()));
        xmlXPathRegisterNs(context.get(), xmlStr("xs"), xmlStr("http://www.w3.org/2001/XMLSchema"));
        context->node = from;
        pageengine::XmlXPathObjectPtr result(
            xmlXPathEvalExpression(xmlStr(expression.c_str()), context.get()));
        if (result && result->nodesetval != nullptr)
            for (int i = 0; i < result->nodesetval->nodeNr; ++i)
                nodes.push_back(result->nodesetval->nodeTab[i]);
        return nodes;
    }

    XmlDocPtr document_;
};

// ---- templates ----

// Puts a parent's element children in the order given (a permutation of them).
void relink(xmlNode* parent, const std::vector<xmlNode*>& order) {
    for (xmlNode* child : order) {
        xmlUnlinkNode(child);
        xmlAddChild(parent, child);
    }
}

// Gives the members of a set of positions among the children a new order, the others staying where they are.
void permute(xmlNode* parent, const std::vector<std::size_t>& positions,
             const std::function<void(std::vector<xmlNode*>&)>& reorder) {
    std::vector<xmlNode*> children = elementChildren(parent);
    std::vector<xmlNode*> members;
    for (std::size_t p : positions)
        members.push_back(children[p]);
    reorder(members);
    for (std::size_t i = 0; i < positions.size(); ++i)
        children[positions[i]] = members[i];
    relink(parent, children);
}

// Positions of the children of each repetition key, those with INDEX apart from those without.
std::map<std::string, std::vector<std::size_t>> repetitions(xmlNode* parent, bool indexed) {
    std::map<std::string, std::vector<std::size_t>> groups;
    const std::vector<xmlNode*> children = elementChildren(parent);
    for (std::size_t i = 0; i < children.size(); ++i)
        if ((xmlHasProp(children[i], xmlStr("INDEX")) != nullptr) == indexed)
            groups[repetitionKey(children[i])].push_back(i);
    return groups;
}

void reverseIndexed(xmlNode* parent) {
    for (const auto& [key, positions] : repetitions(parent, true))
        if (positions.size() > 1)
            permute(parent, positions, [](std::vector<xmlNode*>& m) { std::reverse(m.begin(), m.end()); });
}

void rotatePlain(xmlNode* parent) {
    for (const auto& [key, positions] : repetitions(parent, false))
        if (positions.size() > 1)
            permute(parent, positions,
                    [](std::vector<xmlNode*>& m) { std::rotate(m.begin(), m.begin() + 1, m.end()); });
}

bool configurationGroup(xmlNode* node) {
    const std::string n = name(node);
    return n.rfind("cg_", 0) == 0 || n == "configGroup";
}

// Groups of more than one name among the children, rotated (a b a becomes b a a).
void reorderGroups(xmlNode* parent) {
    const std::vector<xmlNode*> children = elementChildren(parent);
    std::vector<std::size_t> positions;
    std::set<std::string> names;
    for (std::size_t i = 0; i < children.size(); ++i)
        if (configurationGroup(children[i])) {
            positions.push_back(i);
            names.insert(name(children[i]));
        }
    if (names.size() > 1)
        permute(parent, positions,
                [](std::vector<xmlNode*>& m) { std::rotate(m.begin(), m.begin() + 1, m.end()); });
}

// A run of two or more blocks of siblings named alike (p q p q), each block of distinct names: the
// repetitions of a repeated sequence. The blocks are rotated.
void rotateBlocks(xmlNode* parent) {
    std::vector<xmlNode*> children = elementChildren(parent);
    std::vector<std::string> names;
    for (xmlNode* child : children)
        names.push_back(repetitionKey(child));
    const std::size_t count = children.size();
    std::size_t start = 0;
    while (start < count) {
        std::size_t taken = 1;
        for (std::size_t width = 2; 2 * width <= count - start; ++width) {
            const std::vector<std::string> block(names.begin() + static_cast<std::ptrdiff_t>(start),
                                                 names.begin() + static_cast<std::ptrdiff_t>(start + width));
            if (std::set<std::string>(block.begin(), block.end()).size() != width)
                break;
            std::size_t blocks = 1;
            while (start + (blocks + 1) * width <= count &&
                   std::equal(block.begin(), block.end(),
                              names.begin() + static_cast<std::ptrdiff_t>(start + blocks * width)))
                ++blocks;
            if (blocks > 1) {
                std::rotate(children.begin() + static_cast<std::ptrdiff_t>(start),
                            children.begin() + static_cast<std::ptrdiff_t>(start + width),
                            children.begin() + static_cast<std::ptrdiff_t>(start + blocks * width));
                taken = blocks * width;
                break;
            }
        }
        start += taken;
    }
    relink(parent, children);
}

using Reorder = void (*)(xmlNode*);

// Applies a reorder to every element below the pages that has element children.
void reorderBelow(xmlNode* node, Reorder reorder) {
    for (xmlNode* child : elementChildren(node)) {
        if (isLeaf(child))
            continue;
        reorder(child);
        reorderBelow(child, reorder);
    }
}

XmlDocPtr reordered(xmlDoc* user, const std::vector<Reorder>& reorders) {
    XmlDocPtr copy = copyOf(user);
    for (xmlNode* page : pagesOf(copy.get())) {
        for (Reorder reorder : reorders) {
            reorder(page);
            reorderBelow(page, reorder);
        }
    }
    return copy;
}

// Every letter and digit of every leaf's text a zero; a reserved field keeps its text.
XmlDocPtr zeroed(xmlDoc* document, const Schema& schema) {
    XmlDocPtr copy = copyOf(document);
    for (xmlNode* leaf : leavesOf(copy.get())) {
        if (schema.reserved(name(leaf)))
            continue;
        std::string text = xmlText(leaf);
        for (char& c : text)
            if (std::isalnum(static_cast<unsigned char>(c)))
                c = '0';
        setText(leaf, text);
    }
    return copy;
}

// Each leaf its own value: 0x10, 0x11... in document order, passing over the schema's defaults (in decimal
// where the leaf says so).
XmlDocPtr marked(xmlDoc* document, const std::set<unsigned long>& defaults,
                 std::map<std::string, unsigned long>& marks) {
    XmlDocPtr copy = copyOf(document);
    unsigned long next = 0x10;
    char text[16];
    for (xmlNode* leaf : leavesOf(copy.get())) {
        while (defaults.count(next) != 0)
            ++next;
        std::snprintf(text, sizeof text, decimal(leaf) ? "%lu" : "%02lX", next);
        setText(leaf, text);
        marks[placeOf(leaf)] = next++;
    }
    return copy;
}

bool everyLeafOneByte(xmlDoc* document, const Schema& schema) {
    const std::vector<xmlNode*> leaves = leavesOf(document);
    return !leaves.empty() && leaves.size() + schema.defaults().size() < 0xF0 &&
           std::all_of(leaves.begin(), leaves.end(), [&](xmlNode* leaf) {
               return !schema.reserved(name(leaf)) && schema.oneByte(name(leaf));
           });
}

// The way in writes each element of a marked document at one place: its mark is found once in the pages'
// data.
void expectEveryMarkOnce(const Bytes& image, const std::map<std::string, unsigned long>& marks) {
    Bytes data;
    for (const WalkedPage& page : walkImageIndependently(image))
        data.insert(data.end(), page.data.begin(), page.data.end());
    for (const auto& [place, mark] : marks) {
        const auto places = std::count(data.begin(), data.end(), static_cast<uint8_t>(mark));
        EXPECT_EQ(places, 1) << "the value of " << place << ", " << std::hex << std::uppercase << mark
                             << ", is written at " << std::dec << places << " places of the image "
                             << hex(image);
    }
}

struct Order {
    std::string name;
    XmlDocPtr document;
};

// The names of a document's configuration groups in document order.
std::string groupOrder(xmlDoc* document) {
    std::string order;
    std::function<void(xmlNode*)> visit = [&](xmlNode* node) {
        for (xmlNode* child : elementChildren(node)) {
            if (configurationGroup(child))
                order += name(child) + " ";
            visit(child);
        }
    };
    visit(xmlDocGetRootElement(document));
    return order;
}

// The user's order and every other order the reorders give, each once.
std::vector<Order> ordersOf(xmlDoc* user) {
    const std::pair<const char*, std::vector<Reorder>> kinds[] = {
        {"user's order", {}},
        {"INDEX reversed", {reverseIndexed}},
        {"repetitions without INDEX rotated", {rotatePlain}},
        {"configuration groups reordered", {reorderGroups}},
        {"repeated sequence rotated", {rotateBlocks}},
        {"all reorders", {reverseIndexed, rotatePlain, reorderGroups, rotateBlocks}},
    };
    std::vector<Order> orders;
    std::set<std::string> seen;
    for (const auto& [kind, reorders] : kinds) {
        XmlDocPtr document = reordered(user, reorders);
        if (seen.insert(serialised(document.get())).second)
            orders.push_back({kind, std::move(document)});
    }
    return orders;
}

// ---- the property ----

// A refusal says what it refuses: the engine's error form, naming the page or one of the template's elements.
::testing::AssertionResult namesWhatItRefuses(const std::string& printed, xmlDoc* document) {
    const bool errorForm = printed.rfind("\nERROR", 0) == 0 || printed.rfind("Invalid Xml File.", 0) == 0;
    std::set<std::string> names;
    for (xmlNode* page : pagesOf(document))
        collectNames(page, names);
    const bool named = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
        return printed.find("\"" + n + "\"") != std::string::npos ||
               printed.find(" " + n + " ") != std::string::npos ||
               printed.find(" " + n + ".") != std::string::npos ||
               printed.find(" " + n + "\n") != std::string::npos;
    });
    if (errorForm && named)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the refusal does not name the page or a field in the engine's error form: \"" << printed
           << "\"";
}

struct Subject {
    std::string label;  // the schema and the document
    std::string schema; // path
    XmlDocPtr user;
};

class TemplatePropertyTest : public OfflineRoadTest {
  protected:
    bool accepted(xmlDoc* document) {
        const std::string text = serialised(document);
        auto known = verdicts_.find(text);
        if (known != verdicts_.end())
            return known->second;
        const std::string path = dir.file("judged.xml");
        writeText(path, text);
        return verdicts_[text] = xmllintAccepts(path, xsd);
    }

    // The image read back with template T on the road: a refusal that names what it refuses, or a document
    // that gives the image again and, with marks, carries every mark at its element.
    void expectWayBack(const Road& road, xmlDoc* templateDocument, const Bytes& image,
                       const std::map<std::string, unsigned long>* marks) {
        const std::string templatePath = writeForRoad(templateDocument, road, dir.file("template.xml"));
        const std::string back = dir.file("back.xml");
        fs::remove(back);
        const Converted returned = toXml(templatePath, image, road.code, back);
        if (returned.status != 0) {
            EXPECT_TRUE(namesWhatItRefuses(returned.printed, templateDocument))
                << "status " << returned.status;
            return;
        }
        const Converted again = toImage(back, road.code);
        EXPECT_EQ(again.status, 0u) << "the returned document is refused: " << again.printed << "\n"
                                    << readText(back);
        if (again.status == 0) {
            EXPECT_EQ(hex(again.image), hex(image)) << "the returned document gives another image:\n"
                                                    << readText(back);
        }
        if (marks == nullptr)
            return;
        XmlDocPtr returnedDocument = readDocument(back);
        ASSERT_TRUE(returnedDocument) << "the returned document does not parse";
        std::set<std::string> found;
        for (xmlNode* leaf : leavesOf(returnedDocument.get())) {
            const std::string place = placeOf(leaf);
            found.insert(place);
            const auto mark = marks->find(place);
            if (mark == marks->end()) {
                ADD_FAILURE() << place << " is in the returned document, not in the template";
                continue;
            }
            const std::optional<unsigned long> value = valueOf(leaf);
            EXPECT_TRUE(value && *value == mark->second)
                << place << " carries \"" << xmlText(leaf) << "\", its place in the image holds " << std::hex
                << std::uppercase << mark->second;
        }
        for (const auto& [place, mark] : *marks)
            EXPECT_TRUE(found.count(place) != 0)
                << place << " of the template is missing from the returned document";
    }

    // The property for one document on every road that converts it.
    void expectPropertyOnEveryRoad(const Subject& subject) {
        useSchema(subject.schema);
        const Schema schema(subject.schema);
        const bool markable = everyLeafOneByte(subject.user.get(), schema);
        struct Variant {
            XmlDocPtr document;
            bool usable = false; // xmllint accepts it
        };
        struct Prepared {
            std::string name;
            Variant asIs, zero, mark;
            std::map<std::string, unsigned long> marks;
        };
        std::vector<Prepared> prepared;
        for (Order& order : ordersOf(subject.user.get())) {
            Prepared p;
            p.name = order.name;
            p.zero.document = zeroed(order.document.get(), schema);
            p.zero.usable = accepted(p.zero.document.get());
            p.asIs.usable = accepted(order.document.get());
            p.asIs.document = std::move(order.document);
            if (markable) {
                p.mark.document = marked(p.asIs.document.get(), schema.defaults(), p.marks);
                p.mark.usable = p.zero.usable && accepted(p.mark.document.get());
            }
            prepared.push_back(std::move(p));
        }

        const std::string userGroups = groupOrder(subject.user.get());
        for (const Road& road : ROADS) {
            const Converted first =
                toImage(writeForRoad(subject.user.get(), road, dir.file("user.xml")), road.code);
            if (first.status != 0)
                continue; // the property holds for what the way in converts
            for (const Prepared& p : prepared) {
                // On the road of static pages the groups' order lays the page out (each group of a
                // repeated choice opens a pass of the choice with every alternative), and the image does
                // not record it: a template with its groups in another order describes another page.
                if (!dynamicRoad(road) && groupOrder(p.asIs.document.get()) != userGroups)
                    continue;
                if (p.asIs.usable) {
                    SCOPED_TRACE(subject.label + ", " + traceOf(road) + ", template: " + p.name);
                    expectWayBack(road, p.asIs.document.get(), first.image, nullptr);
                }
                if (p.zero.usable) {
                    SCOPED_TRACE(subject.label + ", " + traceOf(road) + ", template: " + p.name + ", zeroed");
                    expectWayBack(road, p.zero.document.get(), first.image, nullptr);
                }
                if (markable && p.mark.usable) {
                    const Converted markedImage =
                        toImage(writeForRoad(p.mark.document.get(), road, dir.file("marked.xml")), road.code);
                    if (markedImage.status != 0)
                        continue;
                    SCOPED_TRACE(subject.label + ", " + traceOf(road) + ", template: " + p.name +
                                 ", marked, read back zeroed");
                    expectEveryMarkOnce(markedImage.image, p.marks);
                    expectWayBack(road, p.zero.document.get(), markedImage.image, &p.marks);
                }
            }
        }
    }

  private:
    std::map<std::string, bool> verdicts_;
};

// ---- the project's fixtures ----

struct FixtureSet {
    std::string name;                   // for the test's name
    std::string schema;                 // path
    std::vector<std::string> documents; // paths
};

// Every document under the fixtures, grouped by the schema it names (looked up beside it, then at the top).
std::vector<FixtureSet> fixtureSets() {
    std::map<std::string, FixtureSet> sets;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(CONFIG_FIXTURES)) {
        if (entry.path().extension() != ".xml")
            continue;
        XmlDocPtr document = readDocument(entry.path().string());
        if (!document || xmlDocGetRootElement(document.get()) == nullptr)
            continue;
        const std::string location =
            xmlProp(xmlDocGetRootElement(document.get()), "noNamespaceSchemaLocation").value_or("");
        fs::path schema = entry.path().parent_path() / location;
        if (location.empty() || !fs::exists(schema))
            schema = fs::path(CONFIG_FIXTURES) / location;
        if (location.empty() || !fs::exists(schema))
            continue;
        const std::string key = fs::relative(schema, CONFIG_FIXTURES).replace_extension().string();
        FixtureSet& set = sets[key];
        set.name = key;
        std::replace(set.name.begin(), set.name.end(), '/', '_');
        set.schema = schema.string();
        set.documents.push_back(entry.path().string());
    }
    std::vector<FixtureSet> result;
    for (auto& [key, set] : sets) {
        std::sort(set.documents.begin(), set.documents.end());
        result.push_back(std::move(set));
    }
    return result;
}

void PrintTo(const FixtureSet& set, std::ostream* out) {
    *out << set.name;
}

class FixtureTemplates : public TemplatePropertyTest, public ::testing::WithParamInterface<FixtureSet> {};

TEST_P(FixtureTemplates, EveryTemplateGivesTheImageBackOrIsRefused) {
    for (const std::string& path : GetParam().documents) {
        Subject subject{fs::relative(path, CONFIG_FIXTURES).string() + " of " +
                            fs::relative(GetParam().schema, CONFIG_FIXTURES).string(),
                        GetParam().schema, readDocument(path)};
        expectPropertyOnEveryRoad(subject);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTemplates, ::testing::ValuesIn(fixtureSets()),
                         [](const ::testing::TestParamInfo<FixtureSet>& info) { return info.param.name; });

// ---- generated schemas ----

std::string byteField(const std::string& field, const std::string& byDefault,
                      const std::string& occurs = "minOccurs=\"0\"") {
    return "<xs:element name=\"" + field + "\" default=\"" + byDefault + "\" " + occurs +
           "><xs:complexType><xs:simpleContent><xs:extension base=\"BYTE\">"
           "<xs:attribute name=\"TYPE\" type=\"xs:string\" fixed=\"BYTE\"/>"
           "<xs:attribute name=\"LENGTH\" type=\"xs:string\" fixed=\"1\"/>"
           "<xs:attributeGroup "
           "ref=\"stamps\"/></xs:extension></xs:simpleContent></xs:complexType></xs:element>";
}

// A field with child fields: a WORD of two BYTEs, or a configuration set of any.
std::string container(const std::string& field, const std::string& type, const std::string& children,
                      const std::string& occurs = "minOccurs=\"0\"") {
    return "<xs:element name=\"" + field + "\" " + occurs + "><xs:complexType><xs:sequence>" + children +
           "</xs:sequence><xs:attribute name=\"TYPE\" type=\"xs:string\" fixed=\"" + type + "\"/>" +
           (type == "CONFIGSET" ? "" : "<xs:attribute name=\"LENGTH\" type=\"xs:string\" fixed=\"1\"/>") +
           "<xs:attributeGroup ref=\"stamps\"/></xs:complexType></xs:element>";
}

std::string maxOccurs(int count, bool optional = true) {
    return std::string(optional ? "minOccurs=\"0\" " : "") + "maxOccurs=\"" + std::to_string(count) + "\"";
}

const std::string REQUIRED = "minOccurs=\"1\"";

// One page, "tpage", between a first and a last byte of its own.
std::string generatedSchema(const std::string& particles, const std::string& globals) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
           "<xs:simpleType name=\"BYTE\"><xs:restriction base=\"xs:string\"><xs:pattern "
           "value=\"[0-9A-Fa-f]*\"/>"
           "</xs:restriction></xs:simpleType>\n"
           "<xs:attributeGroup name=\"stamps\"><xs:attribute name=\"INDEX\" type=\"xs:string\"/>"
           "<xs:attribute name=\"FORMAT\" type=\"xs:string\"/></xs:attributeGroup>\n" +
           globals + "\n<xs:complexType name=\"tpageType\"><xs:sequence>" + byteField("lead", "01") +
           particles + byteField("tail", "03") +
           "</xs:sequence><xs:attribute name=\"TYPE\" type=\"xs:string\" fixed=\"PAGE\"/>"
           "<xs:attribute name=\"ID\" type=\"xs:string\" default=\"3A50\"/></xs:complexType>\n"
           "<xs:element name=\"MANUFACTURING\"><xs:annotation><xs:documentation>One page</xs:documentation>"
           "</xs:annotation><xs:complexType><xs:sequence><xs:element name=\"tpage\" type=\"tpageType\" "
           "minOccurs=\"0\"/></xs:sequence><xs:attribute name=\"SchemaVersion\" type=\"xs:string\" "
           "fixed=\"01\"/>"
           "<xs:attribute name=\"Product\" "
           "type=\"xs:string\"/></xs:complexType></xs:element>\n</xs:schema>\n";
}

std::string pageDocument(const std::string& content, const std::string& schemaName) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MANUFACTURING "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"" +
           schemaName + "\" SchemaVersion=\"01\" Product=\"Ostrel\"><tpage>" + content +
           "</tpage></MANUFACTURING>\n";
}

// The page with its first and last byte given around the fields.
std::string generatedDocument(const std::string& fields, const std::string& schemaName) {
    return pageDocument("<lead>11</lead>" + fields + "<tail>EE</tail>", schemaName);
}

// A construct of the schema language and what a user gives for it. Names hold no digits: the way back
// lets a digit of a name match any character.
struct Construct {
    std::string kind;
    std::string particles;          // in the page's sequence
    std::string globals;            // global declarations it refers to
    std::vector<std::string> given; // what users give for it, one document each
};

std::vector<Construct> constructs() {
    const std::string pair = byteField("bl", "0A") + byteField("bh", "0B");
    return {
        {"indexed_two",
         byteField("ri", "7A", maxOccurs(2)),
         "",
         {"<ri INDEX=\"0\">21</ri><ri INDEX=\"1\">22</ri>",
          "<ri INDEX=\"1\">23</ri><ri INDEX=\"0\">24</ri>"}},
        {"indexed_three",
         byteField("rt", "7B", maxOccurs(3)),
         "",
         {"<rt INDEX=\"0\">25</rt><rt INDEX=\"1\">26</rt><rt INDEX=\"2\">27</rt>",
          "<rt INDEX=\"2\">28</rt><rt INDEX=\"0\">29</rt>"}},
        {"plain_two", byteField("pa", "7C", maxOccurs(2)), "", {"<pa>31</pa><pa>32</pa>"}},
        {"plain_three",
         byteField("pb", "7D", maxOccurs(3)),
         "",
         {"<pb>33</pb><pb>34</pb><pb>35</pb>", "<pb>36</pb><pb>37</pb>"}},
        {"mixed_two", byteField("ma", "7E", maxOccurs(2)), "", {"<ma INDEX=\"1\">22</ma><ma>AA</ma>"}},
        {"mixed_three",
         byteField("mb", "6A", maxOccurs(3)),
         "",
         {"<mb>41</mb><mb INDEX=\"2\">42</mb><mb>43</mb>", "<mb INDEX=\"1\">44</mb><mb>45</mb>"}},
        {"container_indexed",
         container("bx", "WORD", pair, maxOccurs(2)),
         "",
         {"<bx INDEX=\"0\"><bl>51</bl><bh>52</bh></bx><bx INDEX=\"1\"><bl>53</bl><bh>54</bh></bx>"}},
        {"container_plain",
         container("bp", "WORD", byteField("pl", "0C") + byteField("ph", "0D"), maxOccurs(2)),
         "",
         {"<bp><pl>55</pl><ph>56</ph></bp><bp><pl>57</pl><ph>58</ph></bp>"}},
        {"groups_in_choice",
         "<xs:choice minOccurs=\"0\" maxOccurs=\"3\">" +
             container("cg_a", "CONFIGSET", byteField("ax", "1A") + byteField("ay", "1B")) +
             container("cg_b", "CONFIGSET", byteField("bz", "1C")) + "</xs:choice>",
         "",
         {"<cg_a><ax>61</ax><ay>62</ay></cg_a><cg_b><bz>63</bz></cg_b>",
          "<cg_b><bz>64</bz></cg_b><cg_a><ax>65</ax><ay>66</ay></cg_a>",
          "<cg_a><ax>67</ax><ay>68</ay></cg_a><cg_b><bz>69</bz></cg_b><cg_a><ax>6A</ax><ay>6B</ay></cg_a>"}},
        {"indexed_in_group",
         "<xs:choice minOccurs=\"0\" maxOccurs=\"2\">" +
             container("cg_c", "CONFIGSET", byteField("cr", "2A", maxOccurs(2))) +
             container("cg_d", "CONFIGSET", byteField("dz", "2B")) + "</xs:choice>",
         "",
         {"<cg_c><cr INDEX=\"0\">71</cr><cr INDEX=\"1\">72</cr></cg_c><cg_d><dz>73</dz></cg_d>"}},
        {"indexed_in_container",
         container("bc", "CONFIGSET", byteField("ce", "2C", maxOccurs(2)) + byteField("cf", "2D")),
         "",
         {"<bc><ce INDEX=\"0\">74</ce><ce INDEX=\"1\">75</ce><cf>76</cf></bc>"}},
        {"nested",
         "<xs:sequence>" + byteField("na", "3A") + "<xs:sequence>" + byteField("nb", "3B") +
             "</xs:sequence>" + byteField("nc", "3C") + "</xs:sequence>",
         "",
         {"<na>81</na><nb>82</nb><nc>83</nc>"}},
        {"sequence_repeated",
         "<xs:sequence maxOccurs=\"2\">" + byteField("sp", "0E", REQUIRED) + byteField("sq", "0F", REQUIRED) +
             "</xs:sequence>",
         "",
         {"<sp>84</sp><sq>85</sq><sp>86</sp><sq>87</sq>", "<sp>88</sp><sq>89</sq>"}},
        {"reference", "<xs:element ref=\"gs\" minOccurs=\"0\"/>", byteField("gs", "4A", ""), {"<gs>91</gs>"}},
        {"reference_twice",
         "<xs:element ref=\"gd\"/><xs:element ref=\"gd\"/>",
         byteField("gd", "4B", ""),
         {"<gd>92</gd><gd>93</gd>"}},
        {"reference_indexed",
         "<xs:element ref=\"gr\" " + maxOccurs(2) + "/>",
         byteField("gr", "4C", ""),
         {"<gr INDEX=\"0\">94</gr><gr INDEX=\"1\">95</gr>",
          "<gr INDEX=\"1\">96</gr><gr INDEX=\"0\">97</gr>"}},
        {"declared_twice",
         byteField("dx", "A0", REQUIRED) + byteField("dy", "B0", REQUIRED) + byteField("dx", "C0", REQUIRED),
         "",
         {"<dx>A1</dx><dy>A2</dy><dx>A3</dx>"}},
    };
}

struct GeneratedCase {
    std::string name;
    std::string schema;
    std::vector<std::string> documents; // page contents between lead and tail
};

// Each construct alone, and pairs of constructs in one page; the n-th document of a pair joins the n-th of
// each (or its last).
std::vector<GeneratedCase> generatedCases() {
    const std::vector<Construct> all = constructs();
    auto find = [&](const std::string& kind) -> const Construct& {
        return *std::find_if(all.begin(), all.end(), [&](const Construct& c) { return c.kind == kind; });
    };
    const std::vector<std::vector<std::string>> combinations = {
        {"indexed_three", "plain_two"},
        {"mixed_two", "container_indexed"},
        {"mixed_three", "container_plain"},
        {"groups_in_choice", "plain_three"},
        {"sequence_repeated", "indexed_two"},
        {"nested", "reference", "reference_indexed"},
        {"declared_twice", "reference_twice"},
        {"indexed_in_group", "indexed_in_container"},
        {"container_indexed", "sequence_repeated", "groups_in_choice"},
    };
    std::vector<GeneratedCase> cases;
    for (const Construct& c : all)
        cases.push_back({c.kind, generatedSchema(c.particles, c.globals), c.given});
    for (const std::vector<std::string>& kinds : combinations) {
        GeneratedCase joined;
        std::string particles, globals;
        std::size_t documents = 0;
        for (const std::string& kind : kinds) {
            const Construct& c = find(kind);
            joined.name += (joined.name.empty() ? "" : "_and_") + kind;
            particles += c.particles;
            globals += c.globals;
            documents = std::max(documents, c.given.size());
        }
        joined.schema = generatedSchema(particles, globals);
        for (std::size_t n = 0; n < documents; ++n) {
            std::string fields;
            for (const std::string& kind : kinds) {
                const Construct& c = find(kind);
                fields += c.given[std::min(n, c.given.size() - 1)];
            }
            joined.documents.push_back(fields);
        }
        cases.push_back(std::move(joined));
    }
    return cases;
}

void PrintTo(const GeneratedCase& generated, std::ostream* out) {
    *out << generated.name;
}

class GeneratedTemplates : public TemplatePropertyTest, public ::testing::WithParamInterface<GeneratedCase> {
  protected:
    // The case's schema written to the scratch directory, and its documents, each accepted by xmllint.
    std::vector<Subject> subjects() {
        const GeneratedCase& c = GetParam();
        const std::string schema = dir.file(c.name + ".xsd");
        writeText(schema, c.schema);
        std::vector<Subject> result;
        for (std::size_t n = 0; n < c.documents.size(); ++n) {
            const std::string path = dir.file(c.name + "_" + std::to_string(n) + ".xml");
            writeText(path, generatedDocument(c.documents[n], c.name + ".xsd"));
            EXPECT_TRUE(xmllintAccepts(path, schema)) << readText(schema) << "\n" << readText(path);
            result.push_back({c.name + " document " + std::to_string(n) + " " + c.documents[n], schema,
                              readDocument(path)});
        }
        return result;
    }
};

TEST_P(GeneratedTemplates, EveryTemplateGivesTheImageBackOrIsRefused) {
    for (const Subject& subject : subjects())
        expectPropertyOnEveryRoad(subject);
}

// A field the page declares once, given twice (a document xmllint refuses, by INDEX or without): no road
// converts it, and no road reads an image back into it.
TEST_F(TemplatePropertyTest, AFieldGivenTwiceIsRefusedBothWays) {
    const std::string schema = dir.file("once.xsd");
    writeText(schema, generatedSchema("", ""));
    useSchema(schema);
    const std::string once = dir.file("once.xml");
    writeText(once, generatedDocument("", "once.xsd"));
    ASSERT_TRUE(xmllintAccepts(once, schema));
    const XmlDocPtr onceDocument = readDocument(once);
    for (const char* twice : {"<lead>11</lead><lead>22</lead><tail>33</tail>",
                              "<lead INDEX=\"0\">11</lead><lead INDEX=\"5\">22</lead><tail>33</tail>"}) {
        const std::string path = dir.file("twice.xml");
        writeText(path, pageDocument(twice, "once.xsd"));
        EXPECT_FALSE(xmllintAccepts(path, schema));
        const XmlDocPtr twiceDocument = readDocument(path);
        for (const Road& road : ROADS) {
            SCOPED_TRACE(std::string(twice) + ", " + traceOf(road));
            const Converted in =
                toImage(writeForRoad(twiceDocument.get(), road, dir.file("user.xml")), road.code);
            EXPECT_NE(in.status, 0u) << "written as " << hex(in.image);
            EXPECT_TRUE(in.image.empty()) << "a refused conversion writes no image";
            if (in.status != 0) {
                EXPECT_TRUE(namesWhatItRefuses(in.printed, twiceDocument.get()));
            }

            const Converted image =
                toImage(writeForRoad(onceDocument.get(), road, dir.file("user.xml")), road.code);
            ASSERT_EQ(image.status, 0u) << image.printed;
            const std::string templatePath =
                writeForRoad(twiceDocument.get(), road, dir.file("template.xml"));
            const std::string back = dir.file("back.xml");
            fs::remove(back);
            const Converted returned = toXml(templatePath, image.image, road.code, back);
            EXPECT_NE(returned.status, 0u) << "read back as:\n" << readText(back);
            if (returned.status != 0) {
                EXPECT_TRUE(namesWhatItRefuses(returned.printed, twiceDocument.get()));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Constructs, GeneratedTemplates, ::testing::ValuesIn(generatedCases()),
                         [](const ::testing::TestParamInfo<GeneratedCase>& info) { return info.param.name; });

} // namespace
