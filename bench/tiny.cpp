// The smallest script there is: a static program that only exits.
int main()
{
    return 0;
}
