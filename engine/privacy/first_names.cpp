/*
 * Turns one block of text into a hash set of first names that answers exact, whole-string lookups.
 * The text is split at white space on the first call of the accessor, and later calls hand back
 * the same set by reference. Nothing is normalised on the way: "helene" is found, while "Helene",
 * "hélène" and "jean-pierre" are not, though "jean" and "pierre" are. A caller therefore has to
 * lower-case a word, strip its accents and split it at hyphens before asking.
 */
#include "privacy/first_names.h"

#include <string_view>

namespace tidewell::FirstNames {
namespace {

// Lower-case, without accents, separated by white space.
constexpr const char* kList = R"(
aaron abdel abdou abel adam adele adeline adrian adriana adrien agathe agnes ahmed aicha aida
aiden alain alan alba albert alberto alex alexa alexandra alexandre alexis alfred ali alice alicia
aline alison allan allison alma amandine amanda amaury amber amelia amelie amina amir amy ana
anais anastasia andre andrea andreas andrew andy angel angela angelina angelique anna anne
annabelle annie anthony antoine antoinette anton antonin antonio apolline ari ariane arianna
arnaud arthur ashley astrid aubin aude audrey augustin aurelie aurelien aurore austin ava axel
axelle aymeric aziz baptiste barbara barthelemy bastien beatrice ben benedicte benjamin benoit
bernard bertrand bethany betty bianca bill blaise blanche bob bonnie boris brad bradley brandon
brenda brian brigitte bruno bryan caleb camille capucine carl carla carlos carmen carol caroline
carter cassandre catherine cecile cedric celeste celia celine chantal charles charlie charlotte
chloe chris christian christina christine christophe christopher claire clara clarisse claude
claudia clemence clement cleo clotilde colin coline colette connor constance corentin corinne
cyril cyrille daisy damien dan dana daniel daniela danielle danny daphne david dean deborah
delphine denis denise derek diana diane diego dimitri dominique donald dorian dorothee douglas
dylan ed eddie edgar edith edouard edward elena eleonore eli elias elie eliot elisa elisabeth
elise eliza elizabeth ella ellen ellie eloise elodie eloi elsa emile emilia emilie emily emma
emmanuel emmanuelle enzo eric erica erik erin ernest esteban estelle esther ethan etienne eugene
eva evan evelyn eve fabien fabienne fabrice fanny farah fatima felicie felix fernand fernando
flavie flora florence florent florian francis francois francoise frank franck frederic gabriel
gabriela gabrielle gael gaelle gaetan garance gary gaspard gaston gauthier gautier george georges
geraldine gerard ghislain gilbert gilles ginette giovanni gisele grace greg gregoire gregory
guillaume gustave guy hadrien hailey hannah harold harper harry hector helene henri henry herve
hugo hugues ian ibrahim ines ingrid irene iris isaac isabel isabella isabelle ivan jack jackson
jacob jacqueline jacques jade jake james jamie jan jane janet janine jason jasmine jean jeanne
jeff jeffrey jennifer jeremie jeremy jerome jess jessica jessie jill jim jimmy joan joanna joe
joel joelle johan johanna john johnny jonas jonathan jordan jose joseph josephine josh joshua
josiane jules julia julian julie julien juliette justin justine kai karim karen kate katherine
kathleen katie kayla keith kelly ken kenneth kevin kim kyle laetitia lana lara laura laurence
laurent lauren lea leah leila lena leo leon leonard leonie lilian liliane lily lina linda lisa
lise lola lorenzo loic lou louis louise luc luca lucas lucie lucile lucy ludovic luis luke lydia
lydie madeleine maelle maeva magali maia malo manon marc marcel marco margaux margot maria
marianne marie marine mario marion mark marta martha martin marty mary mateo mathias mathieu
mathilde matt matteo matthew matthias matthieu maud maurice max maxence maxime maximilien maya
megan mehdi melanie melissa michael michel michele michelle mickael mila miles mina minh mohamed
morgan morgane muriel myriam nadia nadine nancy naomi natacha natalie nathalie nathan nathaniel
neil nicholas nicolas nicole niels nina noah noe noel noemie nolan nora oceane octave odile olga
olive oliver olivia olivier omar mira owen pablo paolo pascal pascale patricia patrick paul paula
pauline pedro penelope perrine peter philippe pierre pierrick quentin rachel rafael ralph ramon
raphael raphaelle raymond rebecca regis remi remy renaud rene richard rita robert robin rodolphe
roger roland romain romane romeo ronan rose rosalie ruben ruth ryan sabine sabrina sacha salome
sam samantha samir samuel sandra sandrine sara sarah sasha scott sebastien serge severine sharon
simon simone sofia solange solene sonia sophia sophie stanislas stella stephane stephanie steve
steven susan suzanne sylvain sylvie tanguy tatiana ted theo theodore theophile therese thibault
thibaut thierry thomas tim timothe timothee timothy tina tom tommy tony tristan ulysse valentin
valentine valerie vanessa vera veronique victor victoria victoire vincent violette virginie vivien
wendy william xavier yann yannick yasmine yohan yves yvonne zach zachary zoe
)";

}  // namespace

// The reference points at a function-local static, so it stays valid until static objects are
// destroyed at program exit, and callers neither copy nor free it. The language makes the first
// initialisation thread-safe: concurrent first callers wait until the set is complete.
const std::unordered_set<std::string>& all() {
  // A lambda called on the spot fills the set so that the finished object can be const; afterwards
  // threads may read it without a lock.
  static const std::unordered_set<std::string> names = [] {
    std::unordered_set<std::string> out;
    std::string_view list(kList);
    size_t i = 0;
    // Here i is where the previous name ended. With text beginning "\naaron abdel", the first pass
    // finds start 1 and end 6, stores "aaron" and goes on from 6; the second starts at 7.
    while (i < list.size()) {
      size_t start = list.find_first_not_of(" \t\r\n", i);
      // The text closes with a line break after the last name, so the scan ends here, with white
      // space left but no further word.
      if (start == std::string_view::npos) break;
      size_t end = list.find_first_of(" \t\r\n", start);
      // Keeps end a real position when no white space follows the last name, so a list edited to
      // end without a line break still yields that name.
      if (end == std::string_view::npos) end = list.size();
      // A name listed twice is stored once, as the set ignores the second insertion.
      out.emplace(list.substr(start, end - start));
      // Since start lies on a character that is not white space, end is greater than start, and i
      // grows with each name until the loop ends.
      i = end;
    }
    return out;
  }();
  return names;
}

}  // namespace tidewell::FirstNames
