// The updater program. Its download, signature check and file swap come with
// the updater's own work; until then it ends at once.
int main() {
    return 0;
}
