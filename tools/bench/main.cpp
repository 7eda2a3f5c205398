// lumivane-bench: measurements taken side by side in one run and printed as
// ratios, never pass/fail. One subcommand per measurement; scripts/bench runs
// them.

#include <cstdio>
#include <cstring>

namespace lumivane::bench {
int ZoomBench(int argc, char** argv);
int PlainBench(int argc, char** argv);
int LoadBench(int argc, char** argv);
} // namespace lumivane::bench

namespace {

struct TCommand {
    const char* Name;
    const char* Usage;
    int (*Run)(int argc, char** argv); // the arguments after the subcommand's name
};

const TCommand Commands[] = {
    { "zoom", "zoom             fast ZoomGraphic against the plain form",
        lumivane::bench::ZoomBench },
    { "plain", "plain PICTURE SIDE  decode whole, copy, resample (the plain design)",
        lumivane::bench::PlainBench },
    { "load",
        "load PICTURE SIDE command|tick|N|skip:N OUT.bmp  as a command or a tick loads it, "
        "or with N decoders (skip:N: skipping, never scanned)",
        lumivane::bench::LoadBench },
};

int Usage()
{
    std::fprintf(stderr, "usage: lumivane-bench COMMAND [ARGUMENTS]\n");
    for (const auto& command : Commands)
        std::fprintf(stderr, "  %s\n", command.Usage);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    for (const auto& command : Commands)
        if (std::strcmp(argv[1], command.Name) == 0)
            return command.Run(argc - 2, argv + 2);
    return Usage();
}
