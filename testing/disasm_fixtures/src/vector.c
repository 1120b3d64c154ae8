/* Loops the vectoriser turns into MSA code. */
void add_bytes(unsigned char *restrict out, const unsigned char *restrict a,
               const unsigned char *restrict b, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = (unsigned char)(a[i] + b[i]);
    }
}

void madd_words(int *restrict out, const int *restrict a, const int *restrict b, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] += a[i] * b[i];
    }
}

void scale_floats(float *restrict out, const float *restrict in, float k, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = in[i] * k + 1.0f;
    }
}
