// The key HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\ProductOptions as
// a test needs it: the object keeps the key's values as it found them and puts
// them back, the key itself included, when it goes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace session {

class ProductOptions {
public:
    ProductOptions();
    ~ProductOptions();
    ProductOptions(const ProductOptions&) = delete;
    ProductOptions& operator=(const ProductOptions&) = delete;

    // Stores "ProductSuite" with exactly these bytes (a multi-string: give its zero bytes).
    void setSuite(const std::string& bytes, DWORD type = REG_MULTI_SZ);
    void removeSuite();
    // Removes the ProductOptions key with all its values.
    void removeKey();

private:
    struct Value {
        std::string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    bool existed_ = false;
    std::vector<Value> saved_;
};

} // namespace session
