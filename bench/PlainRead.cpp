// The reference of bench_start: a plain C++ program that reads the files it is given, whole,
// and prints one line. What any program of the C++ library pays to start, read and end.

#include <cstdio>
#include <string>

int main(int argc, char* argv[]) {
    std::string bytes;
    char buffer[65536];
    for (int i = 1; i < argc; ++i) {
        std::FILE* file = std::fopen(argv[i], "rb");
        if (file == nullptr) {
            std::perror(argv[i]);
            return 1;
        }
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.append(buffer, n);
        std::fclose(file);
    }
    std::printf("%zu bytes in %d files\n", bytes.size(), argc - 1);
    return 0;
}
