#pragma once

// What --version prints after the program's name and version, as GNU programs word it.
inline constexpr char kVersionNotice[] =
    "Copyright (C) 2026 the Lexaro developers\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";
