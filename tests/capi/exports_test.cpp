/*
 * Compares the function names in the shared object's dynamic symbol table with the names found
 * after QVN_EXPORT in the public headers, in both directions. One set comes from running nm on
 * QVN_SHARED_OBJECT, the other from a plain text scan of the headers in QVN_INCLUDE_DIR, so
 * neither needs a hand-kept list. A separate test calls into a C source to show that the headers
 * compile as C.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

extern "C" int qvn_test_all_headers_compiled_as_c(void);

namespace {

std::set<std::string> ExportedSymbols() {
    std::set<std::string> names;
    std::string command = std::string("nm -D --defined-only ") + QVN_SHARED_OBJECT;
    FILE* pipe = popen(command.c_str(), "r");
    // An empty set is no quiet pass: the test then reports all the declared names as not exported.
    if (pipe == nullptr) return names;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        std::istringstream in(line);
        std::string address, kind, name;
        // T is a global function and W a weak symbol, so exported data is not compared. Lines with
        // fewer than three fields are skipped.
        if (in >> address >> kind >> name && (kind == "T" || kind == "W")) names.insert(name);
    }
    pclose(pipe);
    return names;
}

// Every function a public header declares with QVN_EXPORT.
std::set<std::string> DeclaredExports() {
    std::set<std::string> names;
    DIR* dir = opendir(QVN_INCLUDE_DIR);
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        std::string file = entry->d_name;
        if (file.size() < 2 || file.substr(file.size() - 2) != ".h") continue;
        std::ifstream in(std::string(QVN_INCLUDE_DIR) + "/" + file);
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        // "QVN_EXPORT <type> name(": the identifier right before the first parenthesis.
        for (size_t at = s.find("QVN_EXPORT "); at != std::string::npos;
             at = s.find("QVN_EXPORT ", at + 1)) {
            size_t paren = s.find('(', at);
            if (paren == std::string::npos) break;
            size_t end = paren;
            while (end > at && std::isspace(static_cast<unsigned char>(s[end - 1]))) --end;
            size_t begin = end;
            // Walks back over identifier characters: "QVN_EXPORT int qvn_Foo(" stops at the space
            // before qvn_Foo.
            while (begin > at &&
                   (std::isalnum(static_cast<unsigned char>(s[begin - 1])) || s[begin - 1] == '_'))
                --begin;
            std::string name = s.substr(begin, end - begin);
            // The prefix drops identifiers picked up from other text, such as the macro's own
            // definition.
            if (name.rfind("qvn", 0) == 0) names.insert(name);
        }
    }
    closedir(dir);
    return names;
}

}  // namespace

TEST(PublicHeaders, CompileAsC) {
    EXPECT_EQ(qvn_test_all_headers_compiled_as_c(), 1);
}

TEST(Exports, SharedObjectExportsExactlyTheDeclaredFunctions) {
    std::set<std::string> exported = ExportedSymbols();
    std::set<std::string> declared = DeclaredExports();
    // Stops here if the directory could not be opened or held no declarations, where the second
    // loop would check nothing.
    ASSERT_FALSE(declared.empty());
    for (const auto& name : exported) {
        EXPECT_TRUE(name.rfind("qvn", 0) == 0)
            << "exported but not part of the interface: " << name;
        if (name.rfind("qvn", 0) == 0) {
            EXPECT_TRUE(declared.count(name)) << "exported but not declared in a header: " << name;
        }
    }
    for (const auto& name : declared) {
        EXPECT_TRUE(exported.count(name)) << "declared but not exported: " << name;
    }
}
