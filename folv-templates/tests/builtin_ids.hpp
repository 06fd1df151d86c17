// The built-ins' names and ids in catalogue order, shared with the application's tests.
#pragma once

#include <string_view>
#include <utility>

namespace folv::templates::testing {

// Computed once with python3: uuid.uuid5(UUID("5d8e62a5-6df1-4f8f-8b3e-1e0e30d83b50"), name).
inline constexpr std::pair<std::string_view, std::string_view> builtin_ids[] = {
    {"Blank A4", "6c8ecbd4-3ed1-5319-8f40-85167f990935"},
    {"2-Up A4 → A3 Saddle-Stitch", "9a668123-20e3-5218-8224-fc2306b45025"},
    {"8-Up Business Cards 85×55 on A4", "450d183d-aac2-51c6-b03d-74ded8803560"},
    {"10-Up Business Cards 90×50 on A4", "f6001179-c3d4-5318-824e-5db188d2e2b3"},
    {"10-Up Business Cards 3.5×2 in on Letter", "fcdb0957-ba5b-507d-8f26-0396b45de8ac"},
    {"Cut & Stack 4-Up A4", "813f25ec-ef4e-5761-bc1d-ea06c9b63b0f"},
    {"16-Up Sticker Sheet A4", "63d10874-974a-5b53-95d2-14099bf6c352"},
    {"A4 to A3+ Booklet with Move-Creep", "e1cf8aac-35b4-5c3a-b445-f5daafd8ba58"},
    {"Section Sewing 16pp A5 on SRA4", "0ac6d725-d6da-5f6d-9d14-652104b2588f"},
    {"A5 Dutch Cut Gang Run", "ce1c5f47-c1a8-53ef-891a-0e2a36e2a26b"},
    {"Step & Repeat A6 Sticker (8-up)", "bdd3c034-a9af-54ec-b636-03c8efa904ea"},
    {"Perfect-Bound A4 Magazine (16pp signatures)", "5bbb295b-d112-5a63-a278-657dc0ff0c8c"},
    {"Cut & Stack 8-Up Raffle Tickets", "7f5811ba-4e9b-5813-82c9-87d1e93d5f4f"},
    {"24-Up Address Labels 70×37 on A4", "c334ede2-bd50-5319-999d-1578c855d464"},
    {"Step & Repeat 24-Up Business Cards on SRA3", "8fab8df3-1535-5e0d-bb25-73b21bb5fa34"},
    {"Digital A4 Simplex on SRA3", "a13e0e8f-19e0-59e3-9fe2-7b6e486980f5"},
    {"Digital 4-Up A5 Flyers on SRA3", "22c7fc30-0ffd-5cad-9879-6bd5b3ecc593"},
    {"Digital A5 Booklet on A4 Duplex", "05fe0006-b9ee-5c97-9158-b914ee280944"},
    {"DL Envelope Insert 2-Up on A4", "0d88e65b-ed03-5ce6-ba3a-4db2d8d0da66"},
    {"CD Label 2-Up on A4", "2af85657-a9fb-535a-871a-93217d7f0c8e"},
    {"Hangtag 50×80 12-Up on A3", "534b532d-9584-5912-b704-70ca4d98fe0d"},
    {"A6 Saddle-Stitch Booklet on A5", "cd5bd383-e853-5af4-b2d3-783fdb39c73b"},
    {"Z-Fold A4 Trifold", "90e8d833-fdaf-51d5-9e68-60fb1ed56894"},
    {"C-Fold A4 Trifold", "94bbef2a-a7e5-5c25-af58-c9fbfdc7509b"},
    {"Gatefold A4 on SRA3", "e174448f-ae89-57d7-82ec-7a1ccbd4d203"},
    {"French Fold 8pp A6 from A4", "682716aa-50e2-5a3f-8bb7-8a69e0275afb"},
    {"Work & Turn 2-Up A5 on A4", "70fdbdf9-22e7-5740-abee-1cfa664d00ca"},
    {"Sheetwise A4 Duplex 2-Up on SRA3", "b41f4c36-f8e6-5383-bfeb-2318e065caee"},
    {"A5 Saddle-Stitch Booklet on A4", "477770b0-380c-5563-9247-10148c3f5421"},
    {"8-Up A6 Postcards on SRA3", "0f7cb889-3827-5871-82f6-28e984f92018"},
    {"4-Up 4×6 in Postcards on Tabloid", "d30e8a6f-0440-53e0-b208-123a5dc503d2"},
    {"3-Up DL Flyer on A4", "26c6a129-3a32-5072-bff8-1942a08d8e3c"},
    {"2-Up Square 148 mm on A4", "15cdf619-2896-537d-8641-96ee5c07542c"},
    {"4-Up Square 105 mm on A4", "05e6ba59-addf-562e-9340-7c0c70e7e730"},
};

}  // namespace folv::templates::testing
